// The tool on a notes folder: choosing it with `config notes-folder`, `where`
// and `doctor` naming it, `sync` through the real notes host, and `create`
// and `append` writing Markdown into the files.
#include "cmd_world.h"

#include "support/FileBytes.h"
#include "support/TestSupport.h"
#include "support/Unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

using kestrin::test::readAll;

using kestrin::test::writeBytes;

TEST(NotesFolderCommands, ChosenFolderIsSyncedSearchedAndWrittenAsMarkdown)
{
    HostWorld w;
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Inbox.md", "# Inbox\n\n- [ ] renew the passport\n");
    writeBytes(vault + "/Travel/Kyoto.md", "---\ntags: [trip]\n---\n# Kyoto in April\n\nTemples to see: "
                                           "Kinkaku-ji, Fushimi Inari.\n");
    writeBytes(vault + "/.obsidian/app.json", "{}");

    ToolResult r = w.run({"config", "notes-folder"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("No notes folder")) << r.out.toStdString();
    r = w.run({"config", "notes-folder", w.scratch("missing")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: no folder at " + w.scratch("missing") + "\n");
    r = w.run({"config", "notes-folder", vault + "/"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Notes folder: " + vault + ". Run kestrin sync to index it.\n");
    EXPECT_EQ(w.run({"config", "notes-folder"}).out, vault + "\n");
    EXPECT_EQ(w.run({"where"}).out, w.homeDir() + "\nNotes folder: " + vault + "\n");

    r = w.run({"sync"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 2 new or changed \u00B7 0 removed.\n");
    EXPECT_TRUE(r.err.contains("Reading your notes in " + vault)) << r.err.toStdString();
    r = w.run({"search", "--local", "temples to visit in Japan"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Kyoto in April")) << r.out.toStdString();
    r = w.run({"folders"});
    EXPECT_TRUE(r.out.contains("Travel")) << r.out.toStdString();

    w.writePolicy(true, true, {});
    r = w.run({"create", "--title", "Packing", "--body", "passport\nadapter"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Created \u201CPacking\u201D in Notes. id: ")) << r.out.toStdString();
    EXPECT_EQ(readAll(vault + "/Packing.md"), "# Packing\n\npassport\nadapter\n");
    r = w.run({"append", "Kyoto in April", "--text", "Book the ryokan"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(vault + "/Travel/Kyoto.md"), "---\ntags: [trip]\n---\n# Kyoto in April\n\nTemples to see: "
                                                   "Kinkaku-ji, Fushimi Inari.\n\nBook the ryokan\n");
    r = w.run({"search", "--local", "ryokan"});
    EXPECT_TRUE(r.out.contains("Kyoto in April")) << "indexed at once: " << r.out.toStdString();

    r = w.run({"doctor"});
    EXPECT_TRUE(r.out.contains("  \u2713 Notes folder    " + vault + "\n")) << r.out.toStdString();

    EXPECT_EQ(w.run({"config", "notes-folder", "--clear"}).status, 0);
    EXPECT_EQ(w.run({"where"}).out, w.homeDir() + "\n");
}

TEST(NotesFolderCommands, AFolderThatIsGoneFailsTheSync)
{
    HostWorld w;
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Inbox.md", "# Inbox\n");
    w.environment().insert("KESTRIN_NOTES_FOLDER", vault);
    ASSERT_EQ(w.run({"sync"}).status, 0);
    ASSERT_TRUE(QDir(vault).removeRecursively());
    const ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("\nkestrin: The notes folder " + vault + " can't be read (No such file or directory)"))
        << r.err.toStdString();
    const ToolResult doctor = w.run({"doctor"});
    EXPECT_TRUE(
        doctor.out.contains("  \u2717 Notes folder    " + vault + " (from KESTRIN_NOTES_FOLDER): no such folder"))
        << doctor.out.toStdString();
}

} // namespace

namespace {

// A Logseq graph keeps its pages in folders and shows nothing at the top: a
// page made there goes to pages/; a vault may have a folder called "notes"
// beside the top folder ("Notes").
TEST(NotesFolderCommands, CreateGoesToTheTopFolderUnlessAFolderIsNamed)
{
    HostWorld w;
    const QString graph = w.scratch("graph");
    writeBytes(graph + "/pages/Contents.md", "- welcome\n");
    writeBytes(graph + "/journals/2026_12_14.md", "- walked the dog\n");
    writeBytes(graph + "/notes/Reading list.md", "# Reading list\n");
    writeBytes(graph + "/README.md", "# About this graph\n"); // the top folder, known by a note in it
    writeBytes(graph + "/logseq/config.edn", "{}\n");
    w.environment().insert("KESTRIN_NOTES_FOLDER", graph);
    ASSERT_EQ(w.run({"sync"}).status, 0);
    w.writePolicy(true, true, {});

    struct Case {
        QStringList folder;
        const char* title;
        const char* file;
        const char* shown;
    };
    const QList<Case> cases{
        {{}, "Groceries", "pages/Groceries.md", "pages"}, // where Logseq makes its own pages
        // Named, the graph's top is no place Logseq shows a page either.
        {{"--folder", "Notes"}, "Ideas: Q1/Q2?", "pages/Ideas Q1 Q2.md", "pages"},
        {{"--folder", "notes"}, "Meeting #42 [[Dana]] ^x", "notes/Meeting 42 Dana x.md", "notes"},
        {{"--folder", "pages"}, "Topic | index", "pages/Topic index.md", "pages"},
    };
    for (const Case& c : cases) {
        const ToolResult r = w.run(QStringList{"create", "--title", c.title, "--body", "text"} + c.folder);
        EXPECT_EQ(r.status, 0) << c.title << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QString::fromUtf8("Created \u201C%1\u201D in %2. id: ").arg(c.title, c.shown)))
            << r.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(graph + '/' + c.file)) << c.file;
    }
    const ToolResult missing = w.run({"create", "--title", "Lost", "--folder", "Archive"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(QFileInfo::exists(graph + "/Lost.md"));
}

} // namespace

namespace {

QString settingsPath(const HostWorld& w) { return QDir(w.configDir()).filePath("Kestrin/settings.json"); }

} // namespace

// A settings file that can't be read is never taken for "no notes folder":
// against that, the host serves another library and a sync removes every
// note. Every command that depends on it stops and says so, without hanging
// on a FIFO or a link to /dev/zero; setting the folder again keeps the
// unreadable file beside the new one.
TEST(NotesFolderCommands, SettingsThatCantBeReadStopWhatDependsOnThem)
{
    const struct {
        QString name;
        std::function<void(const QString& path)> make;
        QString why;
        bool keptBytes;
    } cases[] = {
        {"its last bytes lost",
         [](const QString& path) { writeBytes(path, "{\n    \"notesFolder\": \"/somewhere\",\n    \"links.en"); },
         "it is damaged", true},
        {"a link to /dev/zero", [](const QString& path) { QFile::link("/dev/zero", path); }, "it isn't a regular file",
         false},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); },
         "it isn't a regular file", false},
        {"a file of 17 MiB", [](const QString& path) { writeBytes(path, QByteArray(17 << 20, ' ')); },
         "it is larger than 16 MiB", true},
        // Read as no settings, these swapped the notes folder for the stand-in store.
        {"an empty file", [](const QString& path) { writeBytes(path, ""); }, "it is empty", true},
        {"the folder as a list",
         [](const QString& path) { writeBytes(path, "{\n    \"notesFolder\": [\"/somewhere\"]\n}\n"); },
         "\u201CnotesFolder\u201D isn't text", true},
        {"the folder as a number", [](const QString& path) { writeBytes(path, "{\"notesFolder\": 7}"); },
         "\u201CnotesFolder\u201D isn't text", true},
        {"random bytes", [](const QString& path) { writeBytes(path, QByteArray::fromHex("c3281f8be2ff00a1")); },
         "it isn't UTF-8 text", true},
        {"a Latin-1 folder name",
         [](const QString& path) { writeBytes(path, "{\"notesFolder\": \"/home/jos\xe9/Notes\"}"); },
         "it isn't UTF-8 text", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        HostWorld w;
        const QString vault = w.scratch("vault");
        writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
        ASSERT_EQ(w.run({"config", "notes-folder", vault}).status, 0);
        ASSERT_EQ(w.run({"sync"}).status, 0);
        w.writePolicy(true, true, {});
        const QString index = QDir(w.dataDir()).filePath("notes.sqlite");
        const QByteArray indexBefore = readAll(index);
        const QByteArray noteBefore = readAll(vault + "/Inbox.md");

        QFile::remove(settingsPath(w));
        c.make(settingsPath(w));
        const QByteArray damaged = c.keptBytes ? readAll(settingsPath(w)) : QByteArray();
        const QString message = "kestrin: settings.json can't be read (" + c.why + "): nothing was changed. Repair "
                                + settingsPath(w) + " or move it aside, then try again.\n";
        for (const QStringList& words :
             {QStringList{"sync"}, QStringList{"config", "notes-folder"}, QStringList{"append", "p1", "--text", "x"},
              QStringList{"create", "--title", "Planted", "--body", "x"}}) {
            const ToolResult r = w.run(words);
            EXPECT_FALSE(r.crashed) << words.join(' ').toStdString();
            EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
            EXPECT_TRUE(r.err.endsWith(message)) << words.join(' ').toStdString() << ": " << r.err.toStdString();
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(readAll(index), indexBefore) << "the index is as it was";
        EXPECT_EQ(readAll(vault + "/Inbox.md"), noteBefore);
        EXPECT_EQ(QDir(vault).entryList(QDir::Files), QStringList{"Inbox.md"}) << "nothing was created";
        const ToolResult doctor = w.run({"doctor"});
        EXPECT_FALSE(doctor.crashed);
        EXPECT_TRUE(doctor.out.contains("\u2717 Notes folder    settings.json can't be read (" + c.why + ")"))
            << doctor.out.toStdString();

        // Choosing the folder again writes a new file and keeps the old one beside it.
        const ToolResult set = w.run({"config", "notes-folder", vault});
        EXPECT_EQ(set.status, 0) << set.err.toStdString();
        const QStringList kept =
            QFileInfo(settingsPath(w)).dir().entryList({"settings.json.damaged-*"}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(set.err.contains("it is kept as")) << set.err.toStdString();
        if (c.keptBytes) {
            EXPECT_EQ(readAll(QFileInfo(settingsPath(w)).dir().filePath(kept[0])), damaged);
        }
        EXPECT_TRUE(QFileInfo(settingsPath(w)).isFile());
        const ToolResult again = w.run({"sync"});
        EXPECT_EQ(again.status, 0) << again.err.toStdString();
        EXPECT_EQ(again.out, "Synced 1 notes \u00B7 0 new or changed \u00B7 0 removed.\n");
    }
}

// An unmounted drive leaves an empty folder where it was: a sync keeps the
// index and says why, and the doctor shows it. A folder that is gone was
// already a failure; one that is empty where the last sync found notes is one now.
TEST(NotesFolderCommands, AFolderEmptiedSinceTheLastSyncKeepsTheIndex)
{
    HostWorld w;
    const QString vault = w.scratch("mnt/drive");
    writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
    writeBytes(vault + "/Travel/Kyoto.md", "# Kyoto\n\nTemples\n");
    ASSERT_EQ(w.run({"config", "notes-folder", vault}).status, 0);
    ASSERT_EQ(w.run({"sync"}).status, 0);
    const QString index = QDir(w.dataDir()).filePath("notes.sqlite");
    const QByteArray before = readAll(index);

    // The drive's files gone, the mount point left (its hidden files stay).
    ASSERT_TRUE(QDir(vault).removeRecursively());
    QDir().mkpath(vault + "/.obsidian");
    const QString message = "kestrin: The notes folder " + vault
                            + " is empty now; it held 2 notes. If the drive isn't mounted, mount it and sync again.\n";
    ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith(message)) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readAll(index), before);
    EXPECT_TRUE(w.run({"search", "--local", "Kyoto temples"}).out.contains("Kyoto"));
    r = w.run({"doctor"});
    EXPECT_TRUE(r.out.contains("\u2717 Notes folder    The notes folder " + vault + " is empty now; it held 2 notes."))
        << r.out.toStdString();

    // Mounted again: the same notes.
    writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
    writeBytes(vault + "/Travel/Kyoto.md", "# Kyoto\n\nTemples\n");
    r = w.run({"sync"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
}

// A notes folder moved away while a sync reads it (renamed, or another put in
// its place) is no longer the folder the read began on: whatever the read
// took for removed may only be out of sight. The sync refuses, the index
// keeps every note, and once the folder is back a sync goes through. The
// host's hold keeps the read open while the folder moves.
TEST(NotesFolderCommands, AFolderMovedAwayDuringTheSyncKeepsTheIndex)
{
    const struct {
        const char* name;
        bool replaced; // another folder put where it was, holding one of its notes
    } cases[] = {{"moved away", false}, {"replaced by another folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostWorld w;
        const QString vault = w.scratch("Notes");
        writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
        writeBytes(vault + "/Travel/Kyoto.md", "# Kyoto\n\nTemples\n");
        writeBytes(vault + "/Travel/Lisbon.md", "# Lisbon\n\nTrams\n");
        ASSERT_EQ(w.run({"config", "notes-folder", vault}).status, 0);
        ASSERT_EQ(w.run({"sync"}).status, 0);
        const QString index = QDir(w.dataDir()).filePath("notes.sqlite");
        const QByteArray before = readAll(index);

        const QString hold = w.scratch("hold");
        QProcess sync;
        ASSERT_TRUE(w.startHeldAtBulk(sync, {"sync"}, hold));
        const QString moved = w.scratch("Notes moved");
        ASSERT_TRUE(QDir().rename(vault, moved));
        if (c.replaced) {
            writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
        }
        QFile::remove(hold);
        ASSERT_TRUE(sync.waitForFinished(120000));
        const QString err = QString::fromUtf8(sync.readAllStandardError());
        EXPECT_EQ(sync.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.endsWith("kestrin: The notes folder " + vault
                                 + " went away during the sync (moved, renamed or unmounted); the index keeps its "
                                   "notes and nothing was removed. Put the folder back, or choose it again, and sync "
                                   "again.\n"))
            << err.toStdString();
        EXPECT_EQ(readAll(index), before);
        EXPECT_TRUE(w.run({"search", "--local", "Lisbon trams"}).out.contains("Lisbon"));

        // Back where it was: the sync goes through and removes nothing.
        if (c.replaced) {
            ASSERT_TRUE(QDir(vault).removeRecursively());
        }
        ASSERT_TRUE(QDir().rename(moved, vault));
        const ToolResult r = w.run({"sync"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(" 0 removed")) << r.out.toStdString();
    }
}

// "/", the home folder itself and the system's folders hold far more than
// notes: refused as the notes folder, with what to choose instead.
TEST(NotesFolderCommands, RootHomeAndSystemFoldersAreRefused)
{
    HostWorld w;
    const struct {
        QString folder;
        QString shown;
        QString what;
    } cases[] = {
        {"/", "/", "a system folder"},
        {"/usr", "/usr", "a system folder"},
        {"/etc", "/etc", "a system folder"},
        {"/home", "/home", "a system folder"},
        {w.homeDir(), "~", "your home folder"},
        {"~", "~", "your home folder"},
        {w.homeDir() + "/.", "~", "your home folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const ToolResult r = w.run({"config", "notes-folder", c.folder});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kestrin: " + c.shown + " is " + c.what
                             + ", not a notes folder: choose the folder that holds your notes (an Obsidian vault, a "
                               "Logseq graph, a folder of Markdown files), e.g. kestrin config notes-folder ~/Notes\n");
        EXPECT_FALSE(QFileInfo::exists(settingsPath(w))) << "nothing stored";
    }
    // Chosen by the environment, the sync refuses it too.
    w.environment().insert("KESTRIN_NOTES_FOLDER", "/");
    const ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.endsWith("kestrin: / is a system folder, not a notes folder: choose the folder that holds your "
                               "notes (an Obsidian vault, a Logseq graph, a folder of Markdown files), e.g. kestrin "
                               "config notes-folder ~/Notes\n"))
        << r.err.toStdString();
}

// Another program renames a note's file and leaves its modified time as it
// was: a note without a heading is named by its file, and the index follows.
TEST(NotesFolderCommands, ARenamedFileWithItsTimeKeptIsFoundByItsNewName)
{
    HostWorld w;
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Untitled.md", "Timber from the yard on Mill Road.\n");
    writeBytes(vault + "/Plans/Untitled 1.md", "Call the roofer about the shed.\n");
    w.environment().insert("KESTRIN_NOTES_FOLDER", vault);
    ASSERT_EQ(w.run({"sync"}).status, 0);

    struct Case {
        const char* from;
        const char* to;
        const char* title;
    };
    const QList<Case> cases{
        {"Untitled.md", "Garden shed.md", "Garden shed"},
        // Renamed into another folder at once.
        {"Plans/Untitled 1.md", "Roofer.md", "Roofer"},
    };
    for (const Case& c : cases) {
        const QString from = vault + '/' + c.from;
        const QString to = vault + '/' + c.to;
        const QDateTime modified = QFileInfo(from).lastModified();
        ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0) << c.from;
        // Renaming keeps the time; the check makes the test's premise plain.
        ASSERT_EQ(QFileInfo(to).lastModified(), modified) << c.to;
    }
    ToolResult r = w.run({"sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 2 new or changed \u00B7 0 removed.\n");
    for (const Case& c : cases) {
        r = w.run({"read", c.title});
        EXPECT_EQ(r.status, 0) << c.title << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("# ") + c.title + '\n')) << r.out.toStdString();
        r = w.run({"search", "--local", c.title});
        EXPECT_TRUE(r.out.contains(QStringLiteral("1. ") + c.title + "  [")) << r.out.toStdString();
    }
    r = w.run({"read", "Untitled"});
    EXPECT_EQ(r.status, 1) << "the old name is gone: " << r.out.toStdString();
    // Nothing renamed since: nothing read again.
    EXPECT_EQ(w.run({"sync"}).out, "Synced 2 notes \u00B7 0 new or changed \u00B7 0 removed.\n");
}

namespace {

// A run of the tool as an ordinary user, so that a file's mode binds it.
ToolResult runAs(HostWorld& w, test::Unprivileged::Way way, const QStringList& words)
{
    QProcess p;
    p.setProcessEnvironment(w.environment());
    test::Unprivileged::apply(p, way);
    p.start(test::programPath("kestrin"), words);
    EXPECT_TRUE(p.waitForFinished(120000)) << words.join(' ').toStdString();
    ToolResult r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Files that hold no note are counted by sync and named by doctor with why;
// a link to a note inside the folder is that note, and a name that isn't
// UTF-8 is still a note.
TEST(NotesFolderCommands, FilesLeftOutAreCountedAndNamedWithTheirReasons)
{
    HostWorld w;
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Inbox.md", "# Inbox\n\nRenew the passport.\n");
    QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    png += QByteArray(4096, '\0');
    writeBytes(vault + "/Photo.md", png);
    writeBytes(vault + "/Archive/Huge.md", QByteArray(10'000'001, 'a'));
    writeBytes(vault + "/Private.md", "# Private\n\nnot for the index\n");
    ASSERT_TRUE(QDir().mkpath(vault + "/Links"));
    ASSERT_TRUE(QFile::link("../Inbox.md", vault + "/Links/Inbox.md"));
    const QByteArray latin1Name = QFile::encodeName(vault) + "/Caf\xE9.md";
    FILE* raw = std::fopen(latin1Name.constData(), "wb");
    ASSERT_NE(raw, nullptr);
    std::fputs("# Menu\n\nSoup of the day.\n", raw);
    std::fclose(raw);
    w.environment().insert("KESTRIN_NOTES_FOLDER", vault);

    // Root reads any file: the tool and its host run as an ordinary user would.
    const std::optional<test::Unprivileged::Way> way =
        test::Unprivileged::forProgram(test::programPath("kestrin"), {"--version"}, w.environment());
    ASSERT_TRUE(way) << "running as root, and the tool can run neither as nobody nor without root's overrides";
    ASSERT_TRUE(test::Unprivileged::handOver(QFileInfo(w.dataDir()).path(), *way));
    ASSERT_TRUE(test::Unprivileged::handOver(QFileInfo(vault).path(), *way));
    ASSERT_TRUE(QFile::setPermissions(vault + "/Private.md", QFileDevice::Permissions()));

    ToolResult r = runAs(w, *way, {"sync"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 2 new or changed \u00B7 0 removed \u00B7 3 left out (kestrin doctor lists "
                     "them).\n")
        << test::Unprivileged::name(*way);

    r = runAs(w, *way, {"doctor"});
    const QString indent(20, ' ');
    for (const QString& line :
         {QString("  \u2717 Left out        3 files\n"), indent + "Archive/Huge.md: too large (over 10 MB)\n",
          indent + "Photo.md: not text\n", indent + "Private.md: can't be read (Permission denied)\n"})
        EXPECT_TRUE(r.out.contains(line)) << line.toStdString() << " in\n" << r.out.toStdString();

    // One Inbox, found by its words; the note whose name isn't UTF-8 is read.
    r = runAs(w, *way, {"search", "--local", "passport"});
    EXPECT_EQ(r.out.count("Inbox  ["), 1) << r.out.toStdString();
    r = runAs(w, *way, {"read", "Menu"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Soup of the day.")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("not for the index")) << r.out.toStdString();

    // Made readable and small, they come in, and the list empties.
    ASSERT_TRUE(QFile::setPermissions(vault + "/Private.md", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::remove(vault + "/Archive/Huge.md"));
    ASSERT_TRUE(QFile::remove(vault + "/Photo.md"));
    r = runAs(w, *way, {"sync"});
    EXPECT_EQ(r.out, "Synced 3 notes \u00B7 1 new or changed \u00B7 0 removed.\n") << r.err.toStdString();
    r = runAs(w, *way, {"doctor"});
    EXPECT_FALSE(r.out.contains("Left out")) << r.out.toStdString();
}

// A sync that finds no note changed still names a file left out since, and
// stops naming it once it is gone.
TEST(NotesFolderCommands, AFileLeftOutWhileNoNoteChangedIsCountedAtTheNextSync)
{
    HostWorld w;
    const QString vault = w.scratch("vault");
    writeBytes(vault + "/Inbox.md", "# Inbox\n\nRenew the passport.\n");
    writeBytes(vault + "/Travel/Kyoto.md", "# Kyoto\n\nTemples\n");
    w.environment().insert("KESTRIN_NOTES_FOLDER", vault);
    ASSERT_EQ(w.run({"sync"}).status, 0);
    ASSERT_EQ(w.run({"sync"}).out, "Synced 2 notes \u00B7 0 new or changed \u00B7 0 removed.\n");

    writeBytes(vault + "/Travel/Scans/Huge.md", QByteArray(10'000'001, 'a'));
    ToolResult r = w.run({"sync"});
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 0 new or changed \u00B7 0 removed \u00B7 1 left out (kestrin doctor lists "
                     "them).\n")
        << r.err.toStdString();
    EXPECT_TRUE(w.run({"doctor"}).out.contains("Travel/Scans/Huge.md: too large (over 10 MB)\n"));

    ASSERT_TRUE(QFile::remove(vault + "/Travel/Scans/Huge.md"));
    r = w.run({"sync"});
    EXPECT_EQ(r.out, "Synced 2 notes \u00B7 0 new or changed \u00B7 0 removed.\n") << r.err.toStdString();
    EXPECT_FALSE(w.run({"doctor"}).out.contains("Left out"));
}

} // namespace
