// The launch's probe counts a notes folder's folders from a walk of the
// folders alone: the same count a scan of every file keeps, for hidden
// folders, Logseq's backups, links, empty folders and a nesting past the
// walk's depth, and the same reply from the real kestrin-notes-host.
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <functional>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::NotesFolder;

namespace {

// One row of the table below: `make` fills a vault folder that already exists, and both ways of
// counting must then give `folders`.
struct Layout {
    const char* name;
    std::function<void(const QString& vault)> make;
    qsizetype folders; // the notes folder itself included
};

void note(const QString& vault, const QString& rel) { test::writeBytes(vault + '/' + rel, "# A note\n\nWords.\n"); }

// The ASSERT ends only this helper when the folder can't be made; the layout or test that called
// it goes on.
void folderOnly(const QString& vault, const QString& rel) { ASSERT_TRUE(QDir().mkpath(vault + '/' + rel)); }

const Layout kLayouts[] = {
    {"empty", [](const QString&) {}, 1},
    {"nested, notes only at the bottom",
     [](const QString& v) {
         // One note makes three folders, a, a/b and a/b/c; with the vault itself that is 4, though
         // a and a/b hold no note directly.
         note(v, "a/b/c/Deep.md");
         note(v, "Top.md");
     },
     4},
    {"folders without notes",
     [](const QString& v) {
         // A folder counts whether it is empty or holds only a picture: Empty, Attachments,
         // Attachments/Pictures and the vault make 4.
         folderOnly(v, "Empty");
         folderOnly(v, "Attachments/Pictures");
         test::writeBytes(v + "/Attachments/Pictures/p.png", "\x89PNG");
     },
     4},
    {"hidden folders and files",
     [](const QString& v) {
         // Only the vault and Work count. A hidden folder is left out with all below it, at the
         // top or inside Work.
         note(v, ".obsidian/plugins/readme.md");
         note(v, ".trash/Old.md");
         note(v, "Work/.git/objects/x.md");
         note(v, "Work/Plan.md");
     },
     2},
    {"Logseq's backups at the top only",
     [](const QString& v) {
         // The top logseq/bak and its pages are left out, but the same path under Work counts: the
         // vault, logseq, logseq/pages, Work, Work/logseq and Work/logseq/bak make 6.
         note(v, "logseq/bak/pages/Old.md");
         note(v, "logseq/pages/Now.md");
         note(v, "Work/logseq/bak/Kept.md");
     },
     6},
    {"a link to a folder inside and one outside",
     [](const QString& v) {
         note(v, "Real/A.md");
         // Neither link is counted or followed, which leaves the vault and Real. Following the
         // second would make the count depend on what the machine's temp folder holds.
         ASSERT_TRUE(QFile::link(v + "/Real", v + "/Linked"));
         ASSERT_TRUE(QFile::link(QDir::tempPath(), v + "/Outside"));
     },
     2},
    {"deeper than a walk goes",
     [](const QString& v) {
         QString rel = "d";
         // The loop adds 69 levels to the first, so 70 folders are nested. The count stops at 65,
         // the vault and 64 levels below it; the six deepest are left out.
         for (int i = 1; i < 70; ++i)
             rel += "/d";
         note(v, rel + "/Bottom.md");
     },
     65},
    {"many notes in few folders",
     [](const QString& v) {
         // `i % 3` spreads the 200 notes over F0, F1 and F2, so the count is 4 however many notes
         // there are.
         for (int i = 0; i < 200; ++i)
             note(v, QStringLiteral("F%1/N%2.md").arg(i % 3).arg(i));
     },
     4},
};

TEST(NotesFolderProbe, AWalkOfTheFoldersAloneCountsWhatAScanKeeps)
{
    for (const Layout& c : kLayouts) {
        SCOPED_TRACE(c.name);
        test::TempDir tmp;
        const QString vault = tmp.file("vault");
        // The empty layout creates nothing itself, and a root that doesn't exist is refused rather
        // than counted.
        ASSERT_TRUE(QDir().mkpath(vault));
        c.make(vault);

        EXPECT_EQ(NotesFolder::folderCount(vault), c.folders);
        // The scan's data folder lies beside the vault, not in it, so nothing kept there can add
        // to the count.
        NotesFolder scanned(vault, tmp.file("data"));
        EXPECT_EQ(scanned.folderCount(), c.folders) << "the scan's own count";
    }
}

TEST(NotesFolderProbe, AFolderThatCantBeReadIsRefusedAsAScanRefusesIt)
{
    test::TempDir tmp;
    test::writeBytes(tmp.file("file.md"), "# Not a folder\n");
    for (const QString& root : {tmp.file("missing"), tmp.file("file.md")}) {
        SCOPED_TRACE(root.toStdString());
        // Each stays empty unless its call throws.
        QString probed, scanned;
        try {
            NotesFolder::folderCount(root);
        } catch (const folder::FolderError& e) {
            probed = e.message();
        }
        try {
            // Constructing the folder is enough to be refused; no method has to be called.
            NotesFolder(root, tmp.file("data"));
        } catch (const folder::FolderError& e) {
            scanned = e.message();
        }
        // Without this check, two calls that both failed to throw would compare equal as empty
        // strings.
        EXPECT_FALSE(probed.isEmpty());
        EXPECT_EQ(probed, scanned);
    }
}

TEST(NotesFolderProbe, TheHostAnswersTheProbeWithoutTouchingTheKeptState)
{
    test::TempDir tmp;
    const QString vault = tmp.file("vault");
    note(vault, "Projects/Plan.md");
    note(vault, "Journal/2026/Walk.md");
    folderOnly(vault, ".obsidian");
    // The host gets a copy of this process's environment, so the fault and store variables are
    // removed below in case they were set outside the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", tmp.file("share"));
    env.insert("XDG_CONFIG_HOME", tmp.file("config"));
    env.insert("KESTRIN_DATA_DIR", tmp.file("kestrin"));
    env.insert("KESTRIN_NOTES_FOLDER", vault);
    env.remove("KESTRIN_NOTES_HOST_FAIL");
    env.remove("KESTRIN_NOTES_HOST_STORE");

    const test::ProcessResult r =
        test::runProgram(test::programPath("kestrin-notes-host"), {}, env, R"({"op":"probe"})");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The vault, Projects, Journal and Journal/2026; the hidden .obsidian isn't counted.
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object().value("folders").toInteger(), 4);
    EXPECT_FALSE(QFileInfo::exists(tmp.file("kestrin/folders"))) << "no lock taken, no state read or written";

    env.insert("KESTRIN_NOTES_FOLDER", tmp.file("missing"));
    const test::ProcessResult missing =
        test::runProgram(test::programPath("kestrin-notes-host"), {}, env, R"({"op":"probe"})");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("can't be read")) << missing.err.toStdString();
}

} // namespace
