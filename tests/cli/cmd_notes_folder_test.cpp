// The tool on a notes folder: choosing it with `config notes-folder`, `where`
// and `doctor` naming it, `sync` through the real notes host, and `create`
// and `append` writing Markdown into the files.
#include "cmd_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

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

// A Logseq graph keeps its pages in folders and nothing at the top; a vault
// may have a folder called "notes" beside the top folder ("Notes").
TEST(NotesFolderCommands, CreateGoesToTheTopFolderUnlessAFolderIsNamed)
{
    HostWorld w;
    const QString graph = w.scratch("graph");
    writeBytes(graph + "/pages/Contents.md", "- welcome\n");
    writeBytes(graph + "/journals/2026_12_14.md", "- walked the dog\n");
    writeBytes(graph + "/notes/Reading list.md", "# Reading list\n");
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
        {{}, "Groceries", "Groceries.md", "Notes"},
        {{"--folder", "Notes"}, "Ideas: Q1/Q2?", "Ideas Q1 Q2.md", "Notes"},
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
