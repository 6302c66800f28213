// A sync of a notes folder asks the real kestrin-notes-host what changed
// since the last read it recorded: the host reads and sends only the files
// added, edited, renamed or moved since, names the ones removed, and a sync
// that can't prove what it knows (no token, another index's token) reads
// everything again.
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using test::await;

namespace {

using test::readAll;
using test::writeBytes;

// A note as the index has it, by title.
struct Indexed {
    QString id, folder, body;
    friend bool operator==(const Indexed&, const Indexed&) = default;
};

void PrintTo(const Indexed& i, std::ostream* os) { *os << i.folder.toStdString() << " | " << i.body.toStdString(); }

class NotesFolderChangesTest : public ::testing::Test {
public:
    std::unique_ptr<test::TempDir> dir = std::make_unique<test::TempDir>();
    QString file(const QString& rel) const { return dir->file(rel); }

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", file("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", file("config").toUtf8());
        qputenv("KESTRIN_DATA_DIR", file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", file("host/notes.json").toUtf8());
        qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        qputenv("KESTRIN_NOTES_HOST_LOG", file("host.log").toUtf8());
        writeBytes(vault("Welcome.md"), "# Welcome\n\nThe vault's first note.\n");
        writeBytes(vault("Projects/Roadmap.md"), "---\ntags: [plan]\n---\n# Roadmap\n\nShip the offline sync.\n");
        writeBytes(vault("Journal/2026-12-01.md"), "Walked to the harbour before breakfast.\n");
        writeBytes(vault("Recipes/Soup.txt"), "Leek soup\nLeeks, potatoes, stock.\n");
    }
    void TearDown() override
    {
        qunsetenv("KESTRIN_NOTES_FOLDER");
        qunsetenv("KESTRIN_NOTES_HOST_LOG");
    }

    // A new scratch folder and vault, for each case of a table.
    void startOver()
    {
        TearDown();
        dir = std::make_unique<test::TempDir>();
        SetUp();
    }

    QString vault(const QString& rel = {}) const { return file(rel.isEmpty() ? "vault" : "vault/" + rel); }

    // The number of files each sync's read rendered, in order.
    QList<int> rendered() const
    {
        QList<int> out;
        for (const QByteArray& line : readAll(file("host.log")).split('\n')) {
            const QList<QByteArray> p = line.split(' ');
            if (p.size() == 6 && p[1] == "end" && p[3] == "bulk" && p[5].startsWith("rendered="))
                out.append(p[5].mid(9).toInt());
        }
        return out;
    }

    static QMap<QString, Indexed> indexed(const Store& store)
    {
        QMap<QString, Indexed> out;
        for (const Note& n : store.notes())
            out.insert(n.title, {n.id, n.folder, n.body});
        return out;
    }
};

// Sets the file's modification time to `ms`, as `touch -d` does.
void setModified(const QString& path, qint64 ms)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), QFileDevice::FileModificationTime));
}

qint64 modifiedMs(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

TEST_F(NotesFolderChangesTest, ASecondSyncReadsOnlyWhatChangedAndFollowsEveryKindOfChange)
{
    struct Case {
        const char* name;
        std::function<void(const NotesFolderChangesTest&)> change;
        int rendered; // files the second read renders
        // What the index holds after it, from what it held before.
        std::function<void(QMap<QString, Indexed>&)> expect;
    };
    const QList<Case> cases = {
        {"nothing changed", [](const auto&) {}, 0, [](auto&) {}},
        {"a note added",
         [](const auto& t) { writeBytes(t.vault("Projects/Budget.md"), "# Budget\n\nTwelve thousand.\n"); }, 1,
         [](auto& m) {
             m.insert("Budget", {"", "Projects", "Budget\nTwelve thousand."});
         }},
        {"a note edited",
         [](const auto& t) {
             const QString path = t.vault("Welcome.md");
             const qint64 was = modifiedMs(path);
             writeBytes(path, "# Welcome\n\nEdited in another editor.\n");
             setModified(path, was + 60000);
         },
         1, [](auto& m) { m["Welcome"].body = "Welcome\nEdited in another editor."; }},
        {"a note edited with its modified time put back (touch -r)",
         [](const auto& t) {
             const QString path = t.vault("Welcome.md");
             const qint64 was = modifiedMs(path);
             writeBytes(path, "# Welcome\n\nThe vault's FIRST note.\n"); // the same size
             setModified(path, was);
         },
         1, [](auto& m) { m["Welcome"].body = "Welcome\nThe vault's FIRST note."; }},
        {"a note renamed",
         [](const auto& t) {
             ASSERT_TRUE(QFile::rename(t.vault("Journal/2026-12-01.md"), t.vault("Journal/Harbour walk.md")));
         },
         1,
         [](auto& m) {
             Indexed n = m.take("2026-12-01");
             m.insert("Harbour walk", n);
         }},
        {"a note moved to another folder",
         [](const auto& t) {
             ASSERT_TRUE(QDir().mkpath(t.vault("Archive")));
             ASSERT_TRUE(QFile::rename(t.vault("Projects/Roadmap.md"), t.vault("Archive/Roadmap.md")));
         },
         1, [](auto& m) { m["Roadmap"].folder = "Archive"; }},
        {"two notes swapped their paths",
         [](const auto& t) {
             ASSERT_TRUE(QFile::rename(t.vault("Welcome.md"), t.vault("Swap.md")));
             ASSERT_TRUE(QFile::rename(t.vault("Projects/Roadmap.md"), t.vault("Welcome.md")));
             ASSERT_TRUE(QFile::rename(t.vault("Swap.md"), t.vault("Projects/Roadmap.md")));
         },
         2,
         [](auto& m) {
             m["Welcome"].folder = "Projects";
             m["Roadmap"].folder = "Notes";
         }},
        {"a note deleted", [](const auto& t) { ASSERT_TRUE(QFile::remove(t.vault("Recipes/Soup.txt"))); }, 0,
         [](auto& m) { m.remove("Soup"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        Store store(file("index"));
        await(store.sync(true));
        QMap<QString, Indexed> want = indexed(store);
        ASSERT_EQ(want.size(), 4);
        c.change(*this);
        c.expect(want);
        await(store.sync(true));
        QMap<QString, Indexed> got = indexed(store);
        // A new note's id is the host's to give; every other note keeps its own.
        for (auto it = want.begin(); it != want.end(); ++it)
            if (it->id.isEmpty() && got.contains(it.key()))
                it->id = got[it.key()].id;
        EXPECT_EQ(got, want);
        EXPECT_EQ(rendered(), (QList<int>{4, c.rendered}));
    }
}

TEST_F(NotesFolderChangesTest, AnIndexWithoutTheHostsLastTokenReadsEverythingAgain)
{
    Store first(file("index"));
    await(first.sync(true));
    // Another index of the same folder takes the host's next read: the first
    // one's token is no longer the host's.
    Store second(file("index2"));
    await(second.sync(true));
    ASSERT_TRUE(QFile::remove(vault("Recipes/Soup.txt")));
    writeBytes(vault("Projects/Budget.md"), "# Budget\n\nTwelve thousand.\n");
    await(first.sync(true));
    QStringList titles;
    for (const Note& n : first.notes())
        titles.append(n.title);
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"2026-12-01", "Budget", "Roadmap", "Welcome"}));
    // A rebuilt index has no token: every note again, none lost.
    await(first.sync(true));
    Store rebuilt(file("index3"));
    await(rebuilt.sync(true));
    EXPECT_EQ(rebuilt.notes().size(), 4);
    // Full reads render only files changed since they were last rendered;
    // the first index's read after the second's was a full one (the new
    // note), its next a read of changes (nothing).
    EXPECT_EQ(rendered(), (QList<int>{4, 0, 1, 0, 0}));
}

// A whole read (the host's token taken by another index) compares each
// note's modified time: one that moved by half a second or less is the same
// version unless its text says otherwise, so an edit saved within the same
// half second as the last one, its title kept, reaches the index, and a note
// whose time alone moved is not indexed again.
TEST_F(NotesFolderChangesTest, AWholeReadTellsAnEditWithinHalfASecondOfTheLastByItsText)
{
    struct Case {
        const char* name;
        qint64 movedMs;
        QByteArray text; // empty: the file's bytes kept
        QString body;    // the index's body after the sync
        int updated;
    };
    const QList<Case> cases = {
        {"saved 300 ms after", 300, "# Welcome\n\nEdited at once.\n", "Welcome\nEdited at once.", 1},
        {"saved 1 ms after", 1, "# Welcome\n\nEdited at once.\n", "Welcome\nEdited at once.", 1},
        {"saved with a time 200 ms earlier", -200, "# Welcome\n\nThe vault's FIRST note.\n",
         "Welcome\nThe vault's FIRST note.", 1},
        {"its time moved by 400 ms, the text kept", 400, {}, "Welcome\nThe vault's first note.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        Store store(file("index"));
        await(store.sync(true));
        ASSERT_EQ(indexed(store).value("Welcome").body, "Welcome\nThe vault's first note.");
        {
            Store other(file("index2"));
            await(other.sync(true));
        }
        const QString path = vault("Welcome.md");
        const qint64 was = modifiedMs(path);
        if (!c.text.isEmpty())
            writeBytes(path, c.text);
        setModified(path, was + c.movedMs);
        ASSERT_EQ(modifiedMs(path), was + c.movedMs);
        await(store.sync(true));
        EXPECT_EQ(indexed(store).value("Welcome").body, c.body);
        EXPECT_TRUE(store.status().contains(QString::number(c.updated) + " updated")) << store.status().toStdString();
        // The read was a whole one: every file listed.
        EXPECT_EQ(rendered().size(), 3);
    }
}

TEST_F(NotesFolderChangesTest, AFolderEmptiedSinceTheLastReadKeepsItsIndex)
{
    Store store(file("index"));
    await(store.sync(true));
    // An unmounted drive leaves an empty folder: the read of changes removes
    // every note, and the sync refuses it as it refuses an empty full read.
    for (const char* rel : {"Welcome.md", "Projects/Roadmap.md", "Journal/2026-12-01.md", "Recipes/Soup.txt"})
        ASSERT_TRUE(QFile::remove(vault(rel)));
    await(store.sync(true));
    EXPECT_EQ(store.notes().size(), 4);
}

} // namespace
