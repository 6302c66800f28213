// A note called by the name of its file as well as by its title, through the
// real tool and notes host on an Obsidian vault and a Logseq graph: `read`,
// `append` and the local search, and an index from before it kept the names.
#include "cmd_world.h"

#include "notes/index/SQLite.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A copy of one of tests/data/vaults, synced, with a few notes of the test's own.
class NamedWorld {
public:
    // The files named in `old` were last changed two years ago.
    explicit NamedWorld(const QString& vault, const QList<std::pair<QString, QByteArray>>& more = {},
                        const QStringList& old = {})
    {
        folder = w.scratch(vault);
        EXPECT_TRUE(copyFolder(testDataDir() + "/vaults/" + vault, folder)) << vault.toStdString();
        for (const auto& [name, bytes] : more)
            writeBytes(folder + '/' + name, bytes);
        for (const QString& name : old) {
            QFile f(folder + '/' + name);
            EXPECT_TRUE(
                f.open(QIODevice::ReadWrite)
                && f.setFileTime(QDateTime::currentDateTimeUtc().addYears(-2), QFileDevice::FileModificationTime))
                << name.toStdString();
        }
        w.environment().insert("KESTRIN_NOTES_FOLDER", folder);
        w.writePolicy(true, false, {});
        const ToolResult r = w.run({"sync"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
    }
    // The "# title" line `read` starts with, or the error.
    QString titleRead(const QString& name)
    {
        const ToolResult r = w.run({"read", name});
        return r.status == 0 ? r.out.section('\n', 0, 0) : r.err.trimmed();
    }
    HostWorld w;
    QString folder;
};

const QList<std::pair<QString, QByteArray>> kObsidianMore{
    {"Home.md", "# Welcome home\n\nThe front door key is under the blue pot.\n"},
    {"Home renovation.md", "# Home renovation\n\nQuotes for the kitchen.\n"},
    {"Work/Ideas.md", "# Ideas\n\nA shared calendar for the team.\n"},
    {"Garden/Ideas.md", "# Ideas\n\nRaised beds by the fence.\n"},
};

TEST(NoteNames, ReadFindsANoteByItsFileAsWellAsItsTitle)
{
    struct Case {
        const char* vault;
        const char* name; // what read is given
        QString read;     // read's first line, or its error
    };
    const QString several = QStringLiteral("\u201CIdeas.md\u201D matches several notes; use an id:");
    const QList<Case> cases{
        {"logseq", "New to Logseq?", "# New to Logseq?"},            // the title
        {"logseq", "New to Logseq%3F", "# New to Logseq?"},          // the file's name as Logseq wrote it
        {"logseq", "new to logseq%3f.md", "# New to Logseq?"},       // with its extension, in any case
        {"logseq", "pages/New to Logseq%3F.md", "# New to Logseq?"}, // the path in the graph
        {"logseq", "Home", "# Start here"},                          // title:: names it; its file is Home.md
        {"logseq", "term___web link", "# term/web link"},
        {"logseq", "2020_09_14", "# September 14, 2020"}, // a journal by its file
        {"obsidian", "Home", "# Welcome home"},           // Home.md before the titles that hold "home"
        {"obsidian", "Home.md", "# Welcome home"},
        {"obsidian", "Welcome home", "# Welcome home"},
        {"obsidian", "Work/Ideas", "# Ideas"}, // the path tells two Ideas.md apart
        {"obsidian", "Garden/Ideas.md", "# Ideas"},
        {"obsidian", "Daily/2024-03-18", "# Monday 18 March"},
        {"obsidian", "Ideas.md", "kestrin: " + several}, // two files of that name: both listed
        {"obsidian", "Daily", "kestrin: no note matches \u201CDaily\u201D. Use an id from `search` or `recent`."},
        {"obsidian", "Home.txt", "kestrin: no note matches \u201CHome.txt\u201D. Use an id from `search` or `recent`."},
    };
    NamedWorld obsidian("obsidian", kObsidianMore);
    NamedWorld logseq("logseq");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedWorld& v = QLatin1String(c.vault) == QLatin1String("obsidian") ? obsidian : logseq;
        const QString got = v.titleRead(c.name);
        EXPECT_EQ(got.section('\n', 0, 0), c.read);
    }
    // Both Ideas listed with their folders.
    const ToolResult r = obsidian.w.run({"read", "Ideas.md"});
    EXPECT_TRUE(r.err.contains("  Ideas  [Work]") && r.err.contains("  Ideas  [Garden]")) << r.err.toStdString();
}

TEST(NoteNames, AppendByFileNameWritesThatFileAndNoOther)
{
    NamedWorld v("obsidian", kObsidianMore);
    const QByteArray home = readAll(v.folder + "/Home.md");
    const QByteArray renovation = readAll(v.folder + "/Home renovation.md");
    const ToolResult r = v.w.run({"append", "Home", "--text", "Spare key: ask Mrs Ortega."});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(readAll(v.folder + "/Home.md"), home + "\nSpare key: ask Mrs Ortega.\n");
    EXPECT_EQ(readAll(v.folder + "/Home renovation.md"), renovation);
}

TEST(NoteNames, TheSearchPutsTheNoteNamedFirst)
{
    struct Case {
        const char* vault;
        const char* query;
        const char* first; // the first hit's title
    };
    const QList<Case> cases{
        {"obsidian", "Home", "Welcome home"},               // by its file, before the newer "Home renovation"
        {"obsidian", "home renovation", "Home renovation"}, // by its whole title
        {"logseq", "Home", "Start here"},
        {"logseq", "New to Logseq%3F", "New to Logseq?"},
    };
    NamedWorld obsidian("obsidian", kObsidianMore, {"Home.md"});
    NamedWorld logseq("logseq");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        NamedWorld& v = QLatin1String(c.vault) == QLatin1String("obsidian") ? obsidian : logseq;
        const ToolResult r = v.w.run({"search", "--local", c.query});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("\n1. " + QString::fromUtf8(c.first) + "  [")) << r.out.toStdString();
    }
}

// An index written before it kept file names: opened, it gains them empty,
// with every note kept; the next sync fills them without indexing any note
// again.
TEST(NoteNames, AnIndexFromBeforeTheNamesGetsThemAtTheNextSync)
{
    NamedWorld v("obsidian", kObsidianMore);
    const QString index = QDir(v.w.dataDir()).filePath("notes.sqlite");
    qint64 notes = 0;
    {
        SQLite sql(index);
        sql.exec("DROP INDEX notes_title_key; DROP INDEX notes_file_key; ALTER TABLE notes DROP COLUMN file; "
                 "ALTER TABLE notes DROP COLUMN file_key; ALTER TABLE notes DROP COLUMN title_key;");
        notes = sql::toInt(sql.query("SELECT count(*) FROM notes").front().value(0));
        ASSERT_GT(notes, 5);
    }
    // Opened by this build: the columns are back, empty; no note lost.
    EXPECT_EQ(v.titleRead("Home.md"),
              "kestrin: no note matches \u201CHome.md\u201D. Use an id from `search` or `recent`.");
    {
        SQLite sql(index);
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM notes").front().value(0)), notes);
        EXPECT_TRUE(sql.hasColumn("notes", "file"));
    }
    const ToolResult r = v.w.run({"sync"});
    EXPECT_EQ(r.out, QString("Synced %1 notes \u00B7 0 new or changed \u00B7 0 removed.\n").arg(notes))
        << r.err.toStdString();
    EXPECT_EQ(v.titleRead("Home.md"), "# Welcome home");
    EXPECT_EQ(v.titleRead("Work/Ideas"), "# Ideas");
}

} // namespace
