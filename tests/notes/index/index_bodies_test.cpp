// Notes listed with their bodies left in the index: each body read when
// asked, as the row holds it then; the same text, size and prefixes as a
// held body; a note gone or its row reused reads as empty text; reads from
// several threads at once, beside a writer and while the index's lock is
// held; nothing made where no index is.
#include "text/Dates.h"
#include "notes/index/IndexBodies.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

RawNote raw(const QString& id, const QString& body)
{
    return RawNote{
        id, QStringLiteral("Title ") + id, body, QStringLiteral("Notes"), QStringLiteral("f1"), QString(), QString()};
}

class IndexBodiesTest : public ::testing::Test {
protected:
    void SetUp() override { db = std::make_unique<NotesDB>(tmp.path()); }
    // Another program's connection.
    SQLite& other()
    {
        if (!other_)
            other_ = std::make_unique<SQLite>(db->path());
        return *other_;
    }
    void put(const QString& id, const QString& body, double modified = 1000)
    {
        std::lock_guard guard(db->lock);
        db->upsert(raw(id, body), text::fromEpochSeconds(modified - 10), text::fromEpochSeconds(modified), QString(),
                   {});
    }
    QList<Note> list(NotesDB::Bodies bodies = NotesDB::Bodies::inIndex)
    {
        std::lock_guard guard(db->lock);
        return db->allNotes(bodies);
    }
    static const Note& byId(const QList<Note>& notes, const QString& id)
    {
        for (const Note& n : notes)
            if (n.id == id)
                return n;
        ADD_FAILURE() << id.toStdString();
        return notes.front();
    }
    std::int64_t rowOf(const QString& id)
    {
        return sql::toInt(other().query(QStringLiteral("SELECT rowid FROM notes WHERE id=?"), {id}).value(0).value(0));
    }

    test::TempDir tmp;
    std::unique_ptr<NotesDB> db;
    std::unique_ptr<SQLite> other_;
};

} // namespace

// Whatever the stored bytes, a body in the index reads as a held one does:
// its text, its size in UTF-16 units, every prefix, equality and hash.
TEST_F(IndexBodiesTest, ABodyInTheIndexReadsAsAHeldOne)
{
    const QList<QByteArray> cases{
        "Milk, eggs, bread",
        "",
        "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e",
        "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xA2",
        "Trip \xF0\x9F\x8F\x94\xEF\xB8\x8F\xF0\x9F\x9A\x97 then \xF0\x9F\x8D\x95",
        QByteArray("line\0with a NUL", 15),
        "Latin-1 \xE9t\xE9 and a lone \x80 continuation byte",
        "\xEF\xBB\xBFWith a byte-order mark",
        "\xEF\xBB\xBF",
        "cut \xE2\x82",
        QByteArray(5000, 'x') + "\xF0\x9F\x8D\x95",                             // past one page of its own
        QByteArray("Caf\xC3\xA9 \xF0\x9F\x8D\x95 \xE4\xBC\x9A.").repeated(300), // every place in a word
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        put(QString::number(i), QStringLiteral("placeholder"));
        // Stored as another program might have: bytes that need not be UTF-8.
        other().query(QStringLiteral("UPDATE notes SET body=CAST(? AS TEXT) WHERE id=?"),
                      {cases[i], QString::number(i)});
    }
    put(QStringLiteral("null"), QStringLiteral("placeholder"));
    other().exec(QStringLiteral("UPDATE notes SET body=NULL WHERE id='null'"));

    const QList<Note> held = list(NotesDB::Bodies::held);
    const QList<Note> inIndex = list();
    ASSERT_EQ(inIndex.size(), cases.size() + 1);
    for (qsizetype i = 0; i <= cases.size(); ++i) {
        const QString id = i < cases.size() ? QString::number(i) : QStringLiteral("null");
        const NoteBody& want = byId(held, id).body;
        const NoteBody& got = byId(inIndex, id).body;
        SCOPED_TRACE(i < cases.size() ? cases[i].toHex().toStdString() : "NULL");
        const QString text = want.toString();
        EXPECT_EQ(got.toString(), text);
        EXPECT_EQ(got.toString().isNull(), text.isNull());
        EXPECT_EQ(got.isNull(), want.isNull());
        EXPECT_EQ(got.isEmpty(), want.isEmpty());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_EQ(got.size(), text.size());
        EXPECT_EQ(got.utf8(), want.utf8());
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(want == got);
        EXPECT_TRUE(got == text);
        EXPECT_EQ(qHash(got), qHash(want));
        EXPECT_TRUE(got.held() == want);
        EXPECT_EQ(got.held().size(), want.size());
        for (qsizetype n = -1; n <= text.size() + 1; n += text.size() > 100 ? 997 : 1)
            ASSERT_EQ(got.left(n), text.left(n)) << n;
    }
    EXPECT_FALSE(byId(inIndex, QStringLiteral("0")).body == byId(held, QStringLiteral("2")).body);
}

// The list reads each note's head and its body's size kept beside it, not
// the body: what it gives is what reading every body gives (sizes, empty
// and null bodies, order among notes of one time), whatever wrote the
// rows: this program, or another one changing a body, replacing a row,
// reusing a removed note's rowid, renaming a note, removing the heads
// while this one has the file open, writing while the heads were missing
// from the file or a trigger was, or leaving rows spread far apart.
TEST_F(IndexBodiesTest, TheListsSizesAreTheBodiesWhateverWroteThem)
{
    const auto ids = [](const QList<Note>& notes) {
        QStringList out;
        for (const Note& n : notes)
            out << n.id;
        return out;
    };
    const auto expectAsRead = [&](const char* when) {
        SCOPED_TRACE(when);
        const QList<Note> held = list(NotesDB::Bodies::held);
        const QList<Note> inIndex = list();
        ASSERT_EQ(ids(inIndex), ids(held));
        for (qsizetype i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(held[i].id.toStdString());
            EXPECT_EQ(inIndex[i].body.size(), held[i].body.size());
            EXPECT_EQ(inIndex[i].body.size(), inIndex[i].body.toString().size());
            EXPECT_EQ(inIndex[i].body.isNull(), held[i].body.isNull());
            EXPECT_EQ(inIndex[i].title, held[i].title);
            EXPECT_EQ(inIndex[i].modified, held[i].modified);
        }
    };
    const QList<QString> written{
        QStringLiteral("Milk, eggs, bread"),
        QString(),
        QStringLiteral(""),
        QStringLiteral("Trip \U0001F3D4\uFE0F then \U0001F355"),
        QStringLiteral("\uFEFFWith a byte-order mark"),
        QStringLiteral("\uFEFF\uFEFFtwo marks"),
        QString(QChar(0xD800)) + QStringLiteral(" a lone surrogate ") + QChar(0xDC00),
        QString(6000, u'\u00E9'),
    };
    for (qsizetype i = 0; i < written.size(); ++i)
        put(QString::number(i), written[i], i < 4 ? 1000 : 1000 + double(i)); // four of one time
    expectAsRead("as this program wrote them");
    // The kept size is the one listed: the bodies are not read.
    other().query(QStringLiteral("UPDATE note_units SET units=4321 WHERE note=?"), {rowOf(QStringLiteral("0"))});
    EXPECT_EQ(byId(list(), QStringLiteral("0")).body.size(), 4321);
    put(QStringLiteral("0"), written[0]);
    expectAsRead("written again");

    // The newest row removed, and its rowid taken by the same note again.
    const QList<SQLRow> newest = other().query(QStringLiteral("SELECT max(rowid), id FROM notes"));
    const std::int64_t last = sql::toInt(newest.value(0).value(0));
    const QString lastId = sql::toText(newest.value(0).value(1));
    other().query(QStringLiteral("DELETE FROM notes WHERE rowid=?"), {last});
    other().query(QStringLiteral("INSERT INTO notes(id, title, body, folder, created, modified, folder_id) "
                                 "VALUES(?, 'Again', 'short', 'Notes', 0, 0, 'f1')"),
                  {lastId});
    ASSERT_EQ(rowOf(lastId), last);
    other().query(QStringLiteral("UPDATE notes SET body=CAST(? AS TEXT) WHERE id='1'"), {QByteArray("cut \xE2\x82")});
    other().exec(QStringLiteral("UPDATE notes SET body=NULL WHERE id='2'"));
    other().exec(QStringLiteral("INSERT OR REPLACE INTO notes(id, title, body, folder, created, modified, folder_id) "
                                "SELECT id, title, 'replaced', folder, created, modified, folder_id FROM notes "
                                "WHERE id='3'"));
    other().exec(QStringLiteral("UPDATE notes SET id='renamed' WHERE id='4'"));
    expectAsRead("as another program changed them");

    // The heads removed by another program while this one has the file open.
    other().exec(QStringLiteral("DROP INDEX notes_heads"));
    expectAsRead("the heads gone since the open");

    // A file without the heads (an older build's), written meanwhile.
    other().exec(QStringLiteral("DROP TABLE note_units; DROP TRIGGER note_units_added; "
                                "DROP TRIGGER note_units_changed; DROP TRIGGER note_units_removed;"));
    other().exec(QStringLiteral("UPDATE notes SET body='changed while there were no heads' WHERE id='5'"));
    db = std::make_unique<NotesDB>(tmp.path());
    expectAsRead("with the heads added again");
    // Counting every body wrote a row per note: the log is in the file already.
    EXPECT_EQ(QFileInfo(db->path() + QStringLiteral("-wal")).size(), 0);
    // One trigger missing: what was kept meanwhile is counted again.
    other().exec(QStringLiteral("DROP TRIGGER note_units_changed"));
    other().exec(QStringLiteral("UPDATE notes SET body='changed without its trigger' WHERE id='6'"));
    db = std::make_unique<NotesDB>(tmp.path());
    expectAsRead("with the trigger back");

    // Rows spread far wider than the notes (most of a large table deleted
    // since): the kept sizes are found all the same.
    other().exec(QStringLiteral("INSERT INTO notes(rowid, id, title, body, folder, created, modified, folder_id) "
                                "VALUES(5000000, 'far', 'Far', 'far away', 'Notes', 0, 0, 'f1')"));
    expectAsRead("with rows spread wide");
    put(QStringLiteral("far"), QStringLiteral("far away"));
    ASSERT_EQ(rowOf(QStringLiteral("far")), 5000000);
    other().query(QStringLiteral("UPDATE note_units SET units=4321 WHERE note=?"), {rowOf(QStringLiteral("far"))});
    EXPECT_EQ(byId(list(), QStringLiteral("far")).body.size(), 4321);
    EXPECT_EQ(byId(list(), QStringLiteral("0")).body.size(), written[0].size());
}

// The body is the row's as it is when read: a sync that wrote the note
// since gives the new text (the store lists the notes again after one),
// what another program has not yet committed is not read, and a body held
// before the change keeps the text it read.
TEST_F(IndexBodiesTest, ABodyReadAfterTheIndexChangedIsTheRowsNewText)
{
    put(QStringLiteral("a"), QStringLiteral("first version"));
    put(QStringLiteral("b"), QStringLiteral("untouched"));
    const QList<Note> listed = list();
    const Note a = byId(listed, QStringLiteral("a"));
    const NoteBody kept = a.body.held();
    EXPECT_EQ(a.body.toString(), QStringLiteral("first version"));

    put(QStringLiteral("a"), QStringLiteral("second, longer version"), 2000);
    EXPECT_EQ(a.body.toString(), QStringLiteral("second, longer version"));
    EXPECT_EQ(a.body.left(6), QStringLiteral("second"));
    EXPECT_EQ(a.body.size(), QStringLiteral("first version").size()) << "the size is the listing's";
    EXPECT_EQ(kept.toString(), QStringLiteral("first version"));
    EXPECT_FALSE(kept == a.body);
    EXPECT_EQ(byId(list(), QStringLiteral("a")).body.size(), QStringLiteral("second, longer version").size());

    other().exec(QStringLiteral("BEGIN; UPDATE notes SET body='not yet committed' WHERE id='a'"));
    EXPECT_EQ(a.body.toString(), QStringLiteral("second, longer version"));
    other().exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(a.body.toString(), QStringLiteral("not yet committed"));
    EXPECT_EQ(byId(listed, QStringLiteral("b")).body.toString(), QStringLiteral("untouched"));
}

// A note removed since it was listed reads as empty text, never as another
// note's: not even when a new note takes its row.
TEST_F(IndexBodiesTest, ARemovedNoteReadsAsEmptyTextEvenWhenItsRowIsReused)
{
    put(QStringLiteral("keep"), QStringLiteral("kept text"));
    put(QStringLiteral("gone"), QStringLiteral("text of a note deleted later"));
    const QList<Note> listed = list();
    const Note gone = byId(listed, QStringLiteral("gone"));
    const std::int64_t row = rowOf(QStringLiteral("gone"));
    {
        std::lock_guard guard(db->lock);
        db->deleteNotes({QStringLiteral("gone")});
    }
    EXPECT_TRUE(gone.body.toString().isEmpty());
    EXPECT_FALSE(gone.body.toString().isNull());
    EXPECT_FALSE(gone.body.isNull());
    EXPECT_EQ(gone.body.left(4), QString());

    put(QStringLiteral("new"), QStringLiteral("a new note in the old row"));
    ASSERT_EQ(rowOf(QStringLiteral("new")), row) << "the fixture must reuse the row";
    EXPECT_TRUE(gone.body.toString().isEmpty());
    EXPECT_EQ(byId(listed, QStringLiteral("keep")).body.toString(), QStringLiteral("kept text"));
}

// Reads on several threads at once, while the index's own lock is held
// (a sync holds it for seconds) and another program writes other notes:
// each reads its own note's text, whole.
TEST_F(IndexBodiesTest, BodiesReadFromSeveralThreadsAtOnceWhileTheIndexIsLocked)
{
    constexpr int kNotes = 50;
    const auto textOf = [](int i) { return QStringLiteral("body %1 ").arg(i).repeated(40 + i); };
    for (int i = 0; i < kNotes; ++i)
        put(QString::number(i), textOf(i));
    put(QStringLiteral("w"), QStringLiteral("written meanwhile"));
    const QList<Note> listed = list();

    std::lock_guard held(db->lock);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        SQLite writing(db->path());
        for (int n = 0; !stop; ++n)
            writing.query(QStringLiteral("UPDATE notes SET body=? WHERE id='w'"), {QStringLiteral("v%1").arg(n)});
    });
    const auto reader = [&](int offset) {
        int wrong = 0;
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < kNotes; ++i) {
                const int at = (i + offset) % kNotes;
                wrong += byId(listed, QString::number(at)).body.toString() != textOf(at);
            }
        return wrong;
    };
    std::future<int> one = std::async(std::launch::async, reader, 0);
    std::future<int> two = std::async(std::launch::async, reader, kNotes / 2);
    // A read that waited for the index's lock would never end: bounded.
    const bool ended = one.wait_for(std::chrono::minutes(2)) == std::future_status::ready
                       && two.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    stop = true;
    writer.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(one.get(), 0);
    EXPECT_EQ(two.get(), 0);
}

// Where no index is (moved aside, say), a read is empty text and makes no
// file in its place.
TEST_F(IndexBodiesTest, NoIndexReadsAsEmptyAndMakesNoFile)
{
    const QString path = tmp.file(QStringLiteral("elsewhere/notes.sqlite"));
    const IndexBodies bodies(path);
    const QByteArray read = bodies.read(1, QStringLiteral("a"));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(tmp.file(QStringLiteral("elsewhere"))));
}
