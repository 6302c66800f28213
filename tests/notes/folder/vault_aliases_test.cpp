// The other names and descriptions a note gives itself, as written in
// Obsidian's front matter and in the properties that open a Logseq page, and
// found by them once a vault is synced through the real notes host.
#include "notes/folder/VaultAliases.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::folder;

// Checks how a note's own aliases and description are read out of its text, and that searches then
// find the note by them. The first two tests hand text straight to vaultNames: a table of small
// notes with exact answers, then a folder of real Logseq pages judged by a simple line scan. The
// last one writes a small vault to a temporary folder, syncs a Store over it and queries the
// index, then rewrites one note and syncs again to see old names go and new ones arrive.
TEST(VaultAliases, FrontMatterAndPagePropertiesInEveryFormTheyTake)
{
    // Aliases are expected as one string with a newline between names. So "A, A, [[B, C]]" must
    // give "A\nB, C": the repeat is dropped, and the comma inside the brackets doesn't split the
    // name.
    const struct {
        const char* text;
        const char* aliases;
        const char* description;
    } cases[] = {
        {"---\naliases: [Starred, \"Favs\"]\n---\n# Bookmarks\n", "Starred\nFavs", ""},
        {"---\ntags: [a]\naliases:\n  - CoC\n  - 'Code of Conduct'\ndate: 2024-01-01\n---\nBe kind.\n",
         "CoC\nCode of Conduct", ""},
        {"---\nalias: Weekly sync\ndescription: \"Our Monday meeting\"\n---\n", "Weekly sync", "Our Monday meeting"},
        {"title:: Page embed\nalias:: term/embedded page, [[Transclusion]]\ndescription:: Shows a [[Page]] inside "
         "another, see [docs](https://x.example/a)\n\n- first block\n  alias:: not the page's\n",
         "term/embedded page\nTransclusion", "Shows a Page inside another, see docs"},
        {"alias:: A, A, [[B, C]]\n", "A\nB, C", ""},
        // Not names: a heading, prose with a colon, a block's own property, a
        // rule and prose that isn't front matter.
        {"# Aliases: none here\nalias:: late\n", "", ""},
        {"Note: alias:: inside prose\n", "", ""},
        {"- block\n  alias:: Block name\n", "", ""},
        {"---\nJust a rule above prose.\n---\naliases: x\n", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const VaultNames names = vaultNames(QString::fromUtf8(c.text));
        EXPECT_EQ(names.aliases, QString::fromUtf8(c.aliases));
        EXPECT_EQ(names.description, QString::fromUtf8(c.description));
    }
}

TEST(VaultAliases, EveryAliasOfLogseqsDocumentationIsRead)
{
    // Each page that opens with "alias::" gives its names; none other does.
    int aliased = 0;
    QDirIterator it(test::testDataDir() + QStringLiteral("/corpora/logseq-docs/pages"), {"*.md"}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Without this, a page with CRLF ends would leave a carriage return on each split line.
        const QString text = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        bool opens = false;
        for (const QString& line : text.split(u'\n')) {
            // The order of the two tests matters: an empty line has no ":: " and stops the loop
            // before front() is called, which needs at least one character.
            if (!line.contains(QLatin1String(":: ")) || line.front().isSpace())
                break;
            opens = opens || line.startsWith(QLatin1String("alias:: "), Qt::CaseInsensitive);
        }
        SCOPED_TRACE(it.fileName().toStdString());
        // Comparing the two booleans catches both a missed alias and one read from a page that has
        // none.
        EXPECT_EQ(!vaultNames(text).aliases.isEmpty(), opens);
        aliased += opens;
    }
    // A missing or empty folder would run the loop zero times and pass, so a minimum count is
    // required.
    EXPECT_GE(aliased, 40);
}

TEST(VaultAliases, AVaultsNotesAreFoundByTheirAliasesAndDescriptions)
{
    test::TempDir tmp;
    const auto vault = [&tmp](const QString& rel) { return tmp.file("vault/" + rel); };
    // The environment is set before the first sync, since a child process gets its copy when it
    // starts.
    qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
    qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
    qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
    qputenv("KESTRIN_NOTES_FOLDER", tmp.file("vault").toUtf8());
    test::writeBytes(vault(".obsidian/app.json"), "{}");
    test::writeBytes(vault("Bookmarks.md"), "---\naliases: [Starred]\n---\n# Bookmarks\n\nPin what you return to.\n");
    // Neither "CoC" nor "treat" occurs in the title or body, so a hit on them can only come from
    // the front matter.
    test::writeBytes(vault("Code of conduct.md"),
                     "---\naliases:\n  - CoC\ndescription: How we treat each other\n---\nBe kind in the forum.\n");
    Store store(tmp.file("index"));
    test::await(store.sync(true));
    QHash<QString, QString> ids;
    for (const Note& n : store.notes())
        ids.insert(n.title, n.id);
    // value() gives an empty string for an unknown title, so the searches below mean something
    // only once both notes are here.
    ASSERT_EQ(ids.size(), 2);
    {
        // Held to the closing brace only, so the lock is free again before the second sync.
        std::lock_guard guard(store.db()->lock);
        EXPECT_EQ(store.db()->ftsSearch("Starred", 10), QStringList{ids.value("Bookmarks")});
        EXPECT_EQ(store.db()->ftsSearch("CoC", 10), QStringList{ids.value("Code of conduct")});
        EXPECT_EQ(store.db()->ftsSearch("treat", 10), QStringList{ids.value("Code of conduct")});
        // Lower case on purpose, and only the first place is checked, as other notes may follow
        // it.
        const QList<Hit> named = store.db()->hybridSearch("coc", 10);
        ASSERT_FALSE(named.isEmpty());
        EXPECT_EQ(named.first().id, ids.value("Code of conduct"));
    }
    // The names changed in the file alone: the next sync has the index follow.
    test::writeBytes(vault("Bookmarks.md"), "---\naliases: [Pinned]\n---\n# Bookmarks\n\nPin what you return to.\n");
    test::await(store.sync(true));
    std::lock_guard guard(store.db()->lock);
    EXPECT_TRUE(store.db()->ftsSearch("Starred", 10).isEmpty());
    // The id is the one from the first sync, so this also requires the edited note to keep its
    // identity.
    EXPECT_EQ(store.db()->ftsSearch("Pinned", 10), QStringList{ids.value("Bookmarks")});
    qunsetenv("KESTRIN_NOTES_FOLDER");
}
