// Indexer::sync against kestrin-notes-host: which notes it re-indexes, how it
// follows moved notes and renamed folders without re-indexing, dates it can't
// read, an empty read, the progress calls, notes another program writes while
// it runs, rows that belong to no note, and a library far larger than the
// notes embedded ahead of the writer.
// The host's bulk reply is set per step, so each step reads exactly its notes.
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <functional>
#include <memory>

namespace kestrin {
namespace {

using Progress = QList<std::pair<int, int>>;

RawNote rawNote(const QString& id, const QString& body, const QString& folder, const QString& folderId,
                const QString& modified)
{
    return RawNote{id, body.section('\n', 0, 0), body, folder, folderId, "2026-01-01T09:00:00.000Z", modified};
}

const QString T = "2026-01-10T10:00:00.000Z";

class IndexerSync : public test::BridgeFixture {
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        writeStore({});
        db = std::make_unique<NotesDB>(dir.file("index"));
        other = std::make_unique<SQLite>(db->path());
    }

    // One sync whose bulk read returns `notes`.
    Indexer::Result syncWith(const QList<RawNote>& notes, Progress* progress = nullptr)
    {
        qputenv("KESTRIN_NOTES_HOST_REPLY", RawNoteJSON::prettyList(notes));
        Indexer::Progress report = [progress](int done, int total) {
            if (progress)
                progress->append({done, total});
        };
        return test::sync(Indexer::sync(*db, report));
    }

    QString text(const QString& sql) { return sql::toText(other->query(sql).value(0).value(0)); }
    std::int64_t count(const QString& sql) { return sql::toInt(other->query(sql).value(0).value(0)); }

    std::unique_ptr<NotesDB> db;
    std::unique_ptr<SQLite> other;
};

TEST_F(IndexerSync, Table)
{
    const RawNote a = rawNote("a", "Groceries\neggs", "Notes", "f1", T);
    const RawNote b = rawNote("b", "Standup\nship it", "Notes", "f1", T);
    const RawNote c = rawNote("c", "Retro\nwent well", "Work", "f2", T);
    RawNote a4Kept = a;
    a4Kept.modified = "2026-01-10T10:00:00.400Z";
    RawNote a4 = a4Kept;
    a4.body = "Groceries\neggs and milk";
    // 0.6 s after a4, its text kept.
    RawNote a6 = a4;
    a6.modified = "2026-01-10T10:00:01.000Z";
    RawNote bMoved = b;
    bMoved.folder = "Work";
    bMoved.folderId = "f2";
    RawNote bRenamed = bMoved, cRenamed = c;
    bRenamed.folder = cRenamed.folder = "Projects";
    const RawNote d = rawNote("d", "Undated\nno time", "Notes", "f1", "yesterday");

    const struct Step {
        const char* what;
        QList<RawNote> read;
        Indexer::Result expected;
        Progress progress;
        std::function<void()> check;
        std::function<void()> before = {};
    } steps[] = {
        {"first sync",
         {a, b, c},
         {3, 3, 0},
         {{0, 3}, {1, 3}, {2, 3}, {3, 3}},
         [&] {
             EXPECT_EQ(count("SELECT count(*) FROM notes"), 3);
             EXPECT_FALSE(text("SELECT v FROM meta WHERE k='last_sync'").isEmpty());
         }},
        {"moved by 0.4 s, its text kept: unchanged",
         {a4Kept, b, c},
         {3, 0, 0},
         {{0, 0}},
         [&] { EXPECT_EQ(text("SELECT body FROM notes WHERE id='a'"), "Groceries\neggs"); }},
        // An edit saved within half a second of the last one.
        {"moved by 0.4 s, its text changed: re-indexed",
         {a4, b, c},
         {3, 1, 0},
         {{0, 1}, {1, 1}},
         [&] { EXPECT_EQ(text("SELECT body FROM notes WHERE id='a'"), "Groceries\neggs and milk"); }},
        {"moved by 0.6 s, its text kept: re-indexed",
         {a6, b, c},
         {3, 1, 0},
         {{0, 1}, {1, 1}},
         [&] {
             EXPECT_EQ(text("SELECT body FROM notes WHERE id='a'"), "Groceries\neggs and milk");
             EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'milk'"), 1);
         }},
        {"note moved to another folder",
         {a6, bMoved, c},
         {3, 0, 0},
         {{0, 0}},
         [&] {
             EXPECT_EQ(text("SELECT folder FROM notes WHERE id='b'"), "Work");
             EXPECT_EQ(text("SELECT folder_id FROM notes WHERE id='b'"), "f2");
             EXPECT_EQ(text("SELECT folder FROM notes_fts WHERE note_id='b'"), "Work");
         }},
        {"folder renamed",
         {a6, bRenamed, cRenamed},
         {3, 0, 0},
         {{0, 0}},
         [&] {
             EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folder='Projects'"), 2);
             EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 'folder:Projects'"), 2);
             EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folder='Work'"), 0);
         }},
        {"an index without folder ids gets them",
         {a6, bRenamed, cRenamed},
         {3, 0, 0},
         {{0, 0}},
         [&] {
             EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folder_id='f1'"), 1);
             EXPECT_EQ(count("SELECT count(*) FROM notes WHERE folder_id='f2'"), 2);
             EXPECT_EQ(text("SELECT folder FROM notes WHERE id='c'"), "Projects");
         },
         [&] { other->exec("UPDATE notes SET folder_id=''; UPDATE notes SET folder_id=NULL WHERE id='c';"); }},
        {"a date that can't be read",
         {a6, bRenamed, cRenamed, d},
         {4, 1, 0},
         {{0, 1}, {1, 1}},
         [&] { EXPECT_EQ(count("SELECT modified FROM notes WHERE id='d'"), 0) << "1970"; }},
        {"still unreadable: left alone", {a6, bRenamed, cRenamed, d}, {4, 0, 0}, {{0, 0}}, [] {}},
        {"an empty read removes every note",
         {},
         {0, 0, 4},
         {{0, 0}},
         [&] {
             for (const char* table : {"notes", "notes_fts", "chunks"})
                 EXPECT_EQ(count(QString("SELECT count(*) FROM %1").arg(table)), 0) << table;
         }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.before)
            s.before();
        Progress progress;
        const Indexer::Result r = syncWith(s.read, &progress);
        EXPECT_EQ(r.total, s.expected.total);
        EXPECT_EQ(r.updated, s.expected.updated);
        EXPECT_EQ(r.removed, s.expected.removed);
        EXPECT_EQ(progress, s.progress);
        s.check();
    }
}

TEST_F(IndexerSync, ANoteWrittenBySomeoneElseWhileTheSyncRunsKeepsTheNewerCopy)
{
    const RawNote a = rawNote("a", "Groceries\neggs", "Notes", "f1", T);
    const RawNote b = rawNote("b", "Standup\nship it", "Notes", "f1", T);
    const RawNote c = rawNote("c", "Retro\nwent well", "Work", "f2", T);
    const RawNote v = rawNote("v", "Trip\npack bags", "Notes", "f1", T);
    syncWith({a, b, c, v});
    // The other program writes b and v once the sync has read the index:
    // here, as the sync re-indexes a.
    other->exec("CREATE TRIGGER meanwhile AFTER UPDATE ON notes WHEN new.id='a' BEGIN "
                "UPDATE notes SET modified=modified+60, folder='Archive', folder_id='f9' WHERE id IN ('b','v'); END;");
    RawNote aChanged = a, bMoved = b, cRenamed = c;
    aChanged.body = "Groceries\neggs and bread";
    aChanged.modified = "2026-01-10T11:00:00.000Z";
    bMoved.folder = "Work";
    bMoved.folderId = "f2";
    cRenamed.folder = "Projects";
    const Indexer::Result r = syncWith({aChanged, bMoved, cRenamed});
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(text("SELECT body FROM notes WHERE id='a'"), "Groceries\neggs and bread");
    EXPECT_EQ(text("SELECT folder || ' ' || folder_id FROM notes WHERE id='b'"), "Archive f9") << "not the older copy";
    EXPECT_EQ(text("SELECT folder FROM notes_fts WHERE note_id='b'"), "Archive");
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id='v'"), 1) << "written meanwhile: not vanished";
    EXPECT_EQ(text("SELECT folder FROM notes WHERE id='c'"), "Projects");

    // The next sync reads the newer copies: nothing to write, and v, gone
    // from the notes, goes.
    other->exec("DROP TRIGGER meanwhile;");
    RawNote bNewer = b;
    bNewer.folder = "Archive";
    bNewer.folderId = "f9";
    bNewer.modified = "2026-01-10T10:01:00.000Z";
    const Indexer::Result next = syncWith({aChanged, bNewer, cRenamed});
    EXPECT_EQ(next.updated, 0);
    EXPECT_EQ(next.removed, 1);
    EXPECT_EQ(text("SELECT folder || ' ' || folder_id FROM notes WHERE id='b'"), "Archive f9");
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id='v'"), 0);
}

TEST_F(IndexerSync, TheNotesHostStartsOnlyOnceTheIndexsViewIsFixed)
{
    // While another thread holds the index, the sync can't read it, and
    // the host, whose copy must be at least as new as that view, waits.
    std::unique_lock holding(db->lock);
    qputenv("KESTRIN_NOTES_HOST_REPLY", RawNoteJSON::prettyList({rawNote("a", "Groceries\neggs", "Notes", "f1", T)}));
    QCoro::Task<Indexer::Result> syncing = Indexer::sync(*db, {});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(starts().isEmpty()) << "the host started before the index was read";
    const qint64 released = QDateTime::currentMSecsSinceEpoch();
    holding.unlock();
    EXPECT_EQ(test::sync(syncing).updated, 1);
    // The bulk read, then the request for the files it left out: both after.
    ASSERT_FALSE(starts().isEmpty());
    for (const auto& start : starts())
        EXPECT_GE(start.at, released);
}

// A note's chunks as stored: order, language, text and both layers of each
// vector, byte for byte.
QStringList storedChunks(SQLite& sql, const QString& id)
{
    QStringList out;
    for (const SQLRow& row :
         sql.query("SELECT c.idx, c.lang, c.text, hex(c.detail), "
                   "hex(substr(b.data, (length(b.data) / (16 + b.stride)) * 16 + s.slot * b.stride + 1, b.stride)) "
                   "FROM chunks c JOIN code_slots s ON s.id = c.id JOIN code_blocks b ON b.id = s.block "
                   "WHERE c.note_id = ? ORDER BY c.idx",
                   {id})) {
        QStringList fields;
        for (const SQLValue& v : row)
            fields.append(sql::toText(v));
        out.append(fields.join(u'|'));
    }
    return out;
}

TEST_F(IndexerSync, AnEditedNoteIsStoredAsIfEmbeddedAfreshAndKeepsTheVectorsOfTheChunksItRepeats)
{
    // Lines of about 300 characters: two make a chunk.
    QStringList lines;
    for (int i = 0; i < 8; ++i)
        lines.append(QStringLiteral("Line %1 of the travel plans: ").arg(i)
                     + QStringLiteral("trains, ferries and the hotel by the harbour %1. ").arg(i).repeated(6));
    const QString body = QStringLiteral("Travel\n") + lines.join(u'\n');
    const RawNote before = rawNote("a", body, "Notes", "f1", T);
    const struct Case {
        const char* what;
        QString body;
        int keptAtLeast; // chunks stored before that the new version repeats
    } cases[] = {
        {"a line added at the end", body + QStringLiteral("\nOne more line."), 3},
        {"a line removed in the middle", QString(body).remove(lines.at(4) + u'\n'), 1},
        {"a new title: every chunk starts anew", QStringLiteral("Journey\n") + lines.join(u'\n'), 0},
        {"a chunk twice", body + u'\n' + lines.at(0) + u'\n' + lines.at(1), 4},
    };
    int round = 0;
    const auto newIndex = [&] {
        db.reset();
        other.reset();
        db = std::make_unique<NotesDB>(dir.file(QStringLiteral("index-%1").arg(++round)));
        other = std::make_unique<SQLite>(db->path());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawNote after = before;
        after.body = c.body;
        after.title = c.body.section(u'\n', 0, 0);
        after.modified = "2026-01-10T11:00:00.000Z";

        // What the new version alone gives, in an index of its own.
        newIndex();
        ASSERT_EQ(syncWith({after}).updated, 1);
        const QStringList fresh = storedChunks(*other, "a");

        // The old version, then the new one over it.
        newIndex();
        ASSERT_EQ(syncWith({before}).updated, 1);
        const QStringList old = storedChunks(*other, "a");
        ASSERT_GE(old.size(), 4);
        {
            std::lock_guard guard(db->lock);
            ASSERT_EQ(db->storedChunks("a").size(), old.size()) << "every chunk stored whole";
        }
        ASSERT_EQ(syncWith({after}).updated, 1);
        const QStringList edited = storedChunks(*other, "a");
        EXPECT_EQ(edited, fresh) << "the same bytes as a version embedded afresh";
        QSet<QString> oldChunks;
        for (const QString& row : old)
            oldChunks.insert(row.section(u'|', 1));
        int kept = 0;
        for (const QString& row : edited)
            kept += oldChunks.contains(row.section(u'|', 1));
        EXPECT_GE(kept, c.keptAtLeast);

        // The first chunk's detail marked (its last byte changed, a vector
        // still whole): only a chunk taken over, not embedded again, keeps
        // the mark through the next edit, which leaves that chunk as it is.
        other->exec("UPDATE chunks SET detail = CAST(substr(detail, 1, length(detail) - 1) || "
                    "CASE WHEN substr(detail, -1) = x'00' THEN x'01' ELSE x'00' END AS BLOB) "
                    "WHERE note_id = 'a' AND idx = 0");
        const QString marked = storedChunks(*other, "a").value(0);
        RawNote again = after;
        again.body = c.body + QStringLiteral("\nAnd a last line.");
        again.modified = "2026-01-10T12:00:00.000Z";
        ASSERT_EQ(syncWith({again}).updated, 1);
        ASSERT_NE(marked, edited.value(0));
        EXPECT_EQ(storedChunks(*other, "a").value(0), marked) << "taken over, not embedded again";
    }
}

TEST(IndexerDates, SecondsAreThoseOfTheParsedDateForEveryText)
{
    QStringList texts{
        "2026-01-10T10:00:00.000Z",
        "2026-01-10T10:00:00.5Z",
        "2026-01-10T10:00:00.123456789Z",
        "2026-01-10T10:00:00.999+05:30",
        "2026-01-10T10:00:00.001-11:45",
        "1969-12-31T23:59:59.999Z",
        "0001-01-01T00:00:00.000Z",
        "0000-01-01T00:00:00.000Z",
        "9999-12-31T23:59:59.999-23:59",
        "2024-02-29T12:00:00.000Z",
        "2023-02-29T12:00:00.000Z",
        "1900-02-29T12:00:00.000Z",
        "2000-02-29T00:00:00.0Z",
        "2026-04-31T00:00:00.000Z",
        "2026-13-01T00:00:00.000Z",
        "2026-00-01T00:00:00.000Z",
        "2026-01-00T00:00:00.000Z",
        "2026-01-10T24:00:00.000Z",
        "2026-01-10T23:60:00.000Z",
        "2026-01-10T23:59:60.000Z",
        "2026-01-10T10:00:00.000+24:00",
        "2026-01-10T10:00:00.000+05:60",
        "2026-01-10T10:00:00.000+0530",
        "2026-01-10T10:00:00Z",
        "2026-01-10T10:00:00.Z",
        "2026-01-10T10:00:00.000",
        "2026-01-10 10:00:00.000Z",
        "2026-01-10T10:00:00.000z",
        "2026-01-10T10:00:00.000Z ",
        " 2026-01-10T10:00:00.000Z",
        "yesterday",
        "",
        "2026-1-10T10:00:00.000Z",
        "２０２６-01-10T10:00:00.000Z",
        "2026-01-10T10:00:00.000ZZ",
        "2026-01-10T10.00:00.000Z",
    };
    // Every text one character away from a well-formed date.
    const QString base = "2024-02-29T23:59:59.999+01:30";
    for (qsizetype i = 0; i < base.size(); ++i) {
        for (const QChar c : QStringView(u"09-:.TZ+x")) {
            QString t = base;
            t[i] = c;
            texts << t << QString(base).remove(i, 1) << QString(base).insert(i, c);
        }
    }
    for (const QString& t : texts)
        EXPECT_EQ(Indexer::dateSeconds(t), text::toEpochSeconds(Indexer::parseDate(t))) << t.toStdString();

    // What they read: a script's date, to the millisecond; anything else is 1970.
    const struct {
        const char* text;
        double seconds;
    } known[] = {
        {"2026-01-10T10:00:00.000Z", 1768039200.0},
        {"2026-01-10T10:00:00.123456789Z", 1768039200.123},
        {"2026-01-10T10:00:00.5+05:30", 1768039200.5 - 19800},
        {"1969-12-31T23:59:59.999Z", -0.001},
        {"2024-02-29T12:00:00.000Z", 1709208000.0},
        {"0001-01-01T00:00:00.000Z", -62135596800.0},
        {"2023-02-29T12:00:00.000Z", 0},
        {"2026-01-10T10:00:00Z", 0},
        {"2026-01-10T10:00:00.000", 0},
        {"yesterday", 0},
    };
    for (const auto& k : known)
        EXPECT_DOUBLE_EQ(Indexer::dateSeconds(QString::fromLatin1(k.text)), k.seconds) << k.text;
}

TEST_F(IndexerSync, RowsThatBelongToNoNoteAreSwept)
{
    const RawNote a = rawNote("a", "Groceries\neggs", "Notes", "f1", T);
    syncWith({a});
    // What a removal killed halfway by an older build left behind.
    other->exec("BEGIN IMMEDIATE;"
                "INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES('ghost',0,'en','old',x'0000803f');"
                "INSERT INTO note_tags VALUES('ghost','old');"
                "INSERT INTO backups(note_id,ts,html) VALUES('ghost',1,'<div>old</div>');");
    CodeBlocks::settle(*other, {{9999, "gone", "en", QByteArray::fromHex("0000803f00000000")}});
    other->exec("COMMIT");
    // A read that fails ends the sync with its error once the sweep, which
    // runs during the read, has ended; the notes stay.
    failWith("busy", "once", "bulk");
    EXPECT_THROW(syncWith({a}), NotesError);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id='a'"), 1);

    const Indexer::Result r = syncWith({a});
    EXPECT_EQ(r.removed, 0);
    for (const char* table : {"chunks", "notes_fts", "note_tags"})
        EXPECT_EQ(count(QString("SELECT count(*) FROM %1 WHERE note_id='ghost'").arg(table)), 0) << table;
    EXPECT_EQ(count("SELECT count(*) FROM code_slots WHERE id=9999"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM code_slots s JOIN chunks c ON c.id = s.id"),
              count("SELECT count(*) FROM chunks"));
    EXPECT_EQ(count("SELECT count(*) FROM codes_gone"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM backups WHERE note_id='ghost'"), 1) << "backups outlive their notes";
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='a'"), 1);
}

TEST_F(IndexerSync, AWriteThatFailsMidBatchLeavesEveryNoteWholeAndTheNextSyncFinishes)
{
    // Two batches; the second one's write fails at its seventh note.
    QList<RawNote> notes;
    for (int i = 0; i < 100; ++i)
        notes.append(rawNote(QString("n%1").arg(i, 3, 10, QChar('0')), QString("Note %1\nplain words").arg(i), "Notes",
                             "f1", T));
    other->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.id='n070' "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    EXPECT_THROW(syncWith(notes), DBError);

    // Each table holds exactly the notes written before the failure: no
    // note is there in part.
    const auto expectWhole = [&](std::int64_t expected) {
        EXPECT_EQ(count("SELECT count(*) FROM notes"), expected);
        EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), expected);
        EXPECT_EQ(count("SELECT count(DISTINCT note_id) FROM chunks"), expected);
        EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE note_id NOT IN (SELECT id FROM notes)"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id NOT IN (SELECT id FROM notes)"), 0);
    };
    expectWhole(70);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id >= 'n070'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM meta WHERE k='last_sync'"), 0) << "a failed sync is not a sync";

    // Once writes work again: the rest are written, a note changed among
    // unchanged ones is re-indexed, a deleted one is removed.
    other->exec("DROP TRIGGER refuse;");
    notes[5].body = "Note 5\nrewritten with marmalade";
    notes[5].modified = "2026-01-11T08:00:00.000Z";
    notes.removeAt(10);
    const Indexer::Result r = syncWith(notes);
    EXPECT_EQ(r.total, 99);
    EXPECT_EQ(r.updated, 31);
    EXPECT_EQ(r.removed, 1);
    expectWhole(99);
    EXPECT_EQ(text("SELECT note_id FROM notes_fts WHERE notes_fts MATCH 'marmalade'"), "n005");
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='n005' AND text LIKE '%marmalade%'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='n010'"), 0);
    EXPECT_FALSE(text("SELECT v FROM meta WHERE k='last_sync'").isEmpty());

    const Indexer::Result again = syncWith(notes);
    EXPECT_EQ(again.updated, 0) << "nothing changed";
    EXPECT_EQ(again.removed, 0);
    expectWhole(99);
}

TEST_F(IndexerSync, ALibraryLargerThanTheNotesEmbeddedAheadIsWrittenInOrderAndAFailureLateInItKeepsWhatCameBefore)
{
    // Many more notes than are ever embedded ahead of the writer, read from
    // the host's own library (a reply this long can't travel in the
    // environment); the write of the eleventh batch fails at its eleventh note.
    QJsonArray stored;
    for (int i = 0; i < 700; ++i)
        stored.append(note(QString("n%1").arg(i, 3, 10, QChar('0')), "f-notes",
                           QString("<div>Note %1</div><div>words of note %1</div>").arg(i), 7200, 3600));
    writeStore(stored);
    const auto syncStore = [&](Progress* progress) {
        qunsetenv("KESTRIN_NOTES_HOST_REPLY");
        Indexer::Progress report = [progress](int done, int total) { progress->append({done, total}); };
        return test::sync(Indexer::sync(*db, report));
    };
    other->exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.id='n650' "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    Progress progress;
    EXPECT_THROW(syncStore(&progress), DBError);
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 650);
    EXPECT_EQ(count("SELECT count(DISTINCT note_id) FROM chunks"), 650);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id >= 'n650'"), 0);
    // Progress counts the batches that landed, each note once, in order.
    ASSERT_EQ(progress.size(), 641);
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], std::make_pair(i, 700)) << i;

    other->exec("DROP TRIGGER refuse;");
    progress.clear();
    const Indexer::Result r = syncStore(&progress);
    EXPECT_EQ(r.updated, 50);
    EXPECT_EQ(progress.size(), 51);
    EXPECT_EQ(progress.back(), std::make_pair(50, 50));
    // Every note whole, its chunks written in the order of the notes.
    EXPECT_EQ(count("SELECT count(*) FROM notes"), 700);
    EXPECT_EQ(count("SELECT count(*) FROM notes_fts"), 700);
    EXPECT_EQ(count("SELECT count(*) FROM chunks c JOIN code_slots k ON k.id = c.id"), 700);
    EXPECT_EQ(count("SELECT count(*) FROM chunks a JOIN chunks b ON b.id > a.id WHERE b.note_id < a.note_id"), 0);
}

} // namespace
} // namespace kestrin
