// NotesDB storage: opening and migrations, upsert with rollback, deletes,
// folders, meta keys, backups, tags and the chunk cache, on real SQLite files.
#include "text/Dates.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/IndexRecovery.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;

// Runs NotesDB on real files in a temporary folder and checks results from two sides: through its
// own methods and through a second raw connection that sees the tables as stored. That connection
// also plays the other program, adding rows, triggers and NULLs that NotesDB's own calls would not
// leave. The fixture's put() takes db->lock for one upsert, so tests call it before they take the
// lock themselves, or after releasing it. Tests of opening prepare a file first and then construct
// a NotesDB on it, because migration, the damage check and the version check happen in the
// constructor.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The folder id defaults to f1, so a test that wants a note without one has to pass std::nullopt.
RawNote raw(const QString& id, const QString& title, const QString& body = QStringLiteral("body"),
            const QString& folder = QStringLiteral("Notes"), std::optional<QString> folderId = QStringLiteral("f1"))
{
    return RawNote{id, title, body, folder, folderId, QString(), QString()};
}

QDateTime at(double seconds) { return text::fromEpochSeconds(seconds); }

// Stored vectors come back within a few millionths.
void expectNear(const QVector<float>& got, const QVector<float>& want)
{
    // A difference in length ends the helper here, so the loop cannot read past the shorter
    // vector. ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
}

NotesDB::EmbeddedChunk chunk(const QString& text, QVector<float> vec, const QString& lang = QStringLiteral("en"))
{
    return NotesDB::EmbeddedChunk{lang, text, std::move(vec)};
}

class IndexStorage : public ::testing::Test {
protected:
    // A fresh index for each test. Opening has to make both levels of the folder, as nothing below
    // the temporary folder exists yet.
    void SetUp() override { db = std::make_unique<NotesDB>(folder()); }
    QString folder() const { return tmp.path() + QStringLiteral("/data/Kestrin"); }
    // A second connection, as the other program would have.
    SQLite& other()
    {
        // Opened on first use, which needs db to be set for its path. It then stays open, also
        // across db.reset(), until raw_ is reset or the test ends.
        if (!raw_)
            raw_ = std::make_unique<SQLite>(db->path());
        return *raw_;
    }
    std::int64_t count(const QString& sql, const QList<SQLValue>& args = {})
    {
        // value() gives a default for a missing row or column, where [] would read out of range on
        // an empty result.
        return sql::toInt(other().query(sql, args).value(0).value(0));
    }
    void put(const RawNote& n, double modified, const QList<NotesDB::EmbeddedChunk>& chunks = {},
             const QString& links = QString())
    {
        // Taken here for the one upsert, so a caller already holding db->lock must not call put().
        // The created date is set 100 seconds before the modified one: put(n, 1000) reads back as
        // created at 900.
        std::lock_guard guard(db->lock);
        db->upsert(n, at(modified - 100), at(modified), links, chunks);
    }

    // Members are destroyed from the last to the first, so both connections close before the
    // folder with their files is removed.
    test::TempDir tmp;
    std::unique_ptr<NotesDB> db;
    std::unique_ptr<SQLite> raw_;
};

TEST_F(IndexStorage, OpeningCreatesAnOwnerOnlyFolderAndTheSchema)
{
    EXPECT_TRUE(QFileInfo::exists(db->path()));
    // Both the index folder and the parent made on the way to it must be closed to others.
    for (const QString& dir : {folder(), tmp.path() + QStringLiteral("/data")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir.toStdString();
    }
    QStringList names;
    // Names beginning with notes_fts_ belong to tables FTS5 makes for itself, and sqlite_ ones to
    // SQLite. The pattern needs at least one character after notes_fts, so the text index itself
    // stays in the list.
    for (const SQLRow& row : other().query("SELECT name FROM sqlite_master WHERE type IN ('table','index') "
                                           "AND name NOT LIKE 'notes_fts_%' AND name NOT LIKE 'sqlite_%' "
                                           "ORDER BY name"))
        names << sql::toText(row[0]);
    EXPECT_EQ(names, QStringList({"backups", "chunks", "chunks_note", "code_blocks", "code_blocks_kind", "code_slots",
                                  "codes_gone", "links", "meta", "note_tags", "note_units", "notes", "notes_file_key",
                                  "notes_fts", "notes_heads", "notes_id_ending", "notes_title_key"}));
    // WAL mode is recorded in the file, which is why a connection that did not set it reports it
    // too.
    EXPECT_EQ(sql::toText(other().query("PRAGMA journal_mode")[0][0]), "wal");

    // Opening again runs the schema once more and ignores the failing ALTER.
    put(raw("n1", "Kept"), 1000);
    db.reset();
    NotesDB again(folder());
    std::lock_guard guard(again.lock);
    ASSERT_EQ(again.allNotes().size(), 1);
    EXPECT_EQ(again.allNotes()[0].title, "Kept");
}

// What a file holds: each table's columns, and the statement of every
// index, view and trigger.
QStringList layoutOf(const QString& file)
{
    SQLite db(file);
    QStringList out;
    for (const SQLRow& row : db.query("SELECT type, name, coalesce(sql, '') FROM sqlite_master "
                                      "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")) {
        const QString type = sql::toText(row[0]);
        const QString name = sql::toText(row[1]);
        // Tables are compared by their columns instead of their statement, because ALTER TABLE
        // leaves a different CREATE text than declaring the same column at once. The text index
        // and its inner tables are listed by name alone.
        if (type != "table" || name.startsWith("notes_fts")) {
            out << type + " " + name + ": " + (type == "table" ? QString() : sql::toText(row[2]));
            continue;
        }
        QStringList columns;
        // Fields 1, 2 and 4 of table_info are the column's name, type and default. Rows come in
        // column order, so a column added in another place shows up as a difference.
        for (const SQLRow& c : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(name)))
            columns << sql::toText(c[1]) + " " + sql::toText(c[2]) + " " + sql::toText(c[4]);
        out << "table " + name + ": " + columns.join(", ");
    }
    // The schema version is kept in the file header and not in sqlite_master, so it gets a line of
    // its own.
    out << "version " + QString::number(sql::toInt(db.query("PRAGMA user_version")[0][0]));
    return out;
}

// A new file is made in the current layout at once: the same layout an old
// file is brought up to, without a migration run on it.
TEST(IndexOpening, ANewIndexHasTheLayoutAnOldOneIsBroughtTo)
{
    test::TempDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.file("old")));
    {
        SQLite old(tmp.file("old/notes.sqlite"));
        old.exec("CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
                 "modified REAL);"
                 "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body);"
                 "CREATE TABLE chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, vec BLOB);");
    }
    {
        // Constructing the object is the whole step: the migration runs in it, and leaving the
        // block closes the file before its layout is read.
        NotesDB migrated(tmp.file("old"));
    }
    {
        NotesDB made(tmp.file("new"));
    }
    const QStringList made = layoutOf(tmp.file("new/notes.sqlite"));
    EXPECT_EQ(made, layoutOf(tmp.file("old/notes.sqlite")));
    EXPECT_TRUE(made.contains("version 3")) << made.join('\n').toStdString();
    // Made at once: a migration counts a change of the chunks it rewrote,
    // and leaves that count behind; a new file holds only its writer.
    SQLite check(tmp.file("new/notes.sqlite"));
    QStringList keys;
    for (const SQLRow& row : check.query("SELECT k FROM meta ORDER BY k"))
        keys << sql::toText(row[0]);
    EXPECT_EQ(keys, QStringList{"writer_version"});
}

TEST(IndexOpening, FailsWhenTheFolderCannotBeMade)
{
    test::TempDir tmp;
    // A plain file takes the place of the parent folder, so no folder can be made below it.
    QFile blocker(tmp.file("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(NotesDB(tmp.file("file") + "/Kestrin"), DBError);
}

TEST(IndexOpening, MigratesAnOldDatabase)
{
    test::TempDir tmp;
    const QString dir = tmp.path();
    {
        SQLite old(dir + "/notes.sqlite");
        old.exec("CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
                 "modified REAL);"
                 "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body);"
                 "CREATE TABLE note_tags(note_id TEXT, tag TEXT, PRIMARY KEY(note_id, tag));"
                 "CREATE TABLE backups(id INTEGER PRIMARY KEY, note_id TEXT, ts REAL, html TEXT);"
                 "CREATE TABLE chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, vec BLOB);"
                 "INSERT INTO notes VALUES('a','Alpha','first','Work',1,2);"
                 "INSERT INTO notes VALUES('b','Beta','second','Home',3,4);"
                 "INSERT INTO notes_fts VALUES('a','Alpha','first');"
                 "INSERT INTO note_tags VALUES('a','x');"
                 "INSERT INTO backups(note_id,ts,html) VALUES('a',1,'<div>old</div>');"
                 "INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES('a',0,'en','Alpha',x'0000803f');");
    }
    NotesDB db(dir);
    SQLite check(dir + "/notes.sqlite");
    // The old table had no folder_id column. Both rows get empty text, not NULL, or this count
    // would be less than 2.
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM notes WHERE folder_id=''")[0][0]), 2);
    QStringList columns;
    for (const SQLRow& row : check.query("PRAGMA table_info(notes_fts)"))
        columns << sql::toText(row[1]);
    EXPECT_EQ(columns, QStringList({"note_id", "title", "body", "folder", "links"}));
    const auto fts = check.query("SELECT note_id, folder, links FROM notes_fts ORDER BY note_id");
    // Note b was not in the old text index, yet it has a row now: the new one is filled from the
    // notes table and not copied from the old index.
    ASSERT_EQ(fts.size(), 2);
    EXPECT_EQ(sql::toText(fts[1][1]), "Home");
    EXPECT_EQ(sql::toText(fts[0][2]), "");
    std::lock_guard guard(db.lock);
    // Notes come newest first: b was modified at 4 and a at 2, so a is at place 1.
    EXPECT_EQ(db.allNotes()[1].tags, QStringList({"x"}));
    EXPECT_EQ(db.latestBackup("a"), QString("<div>old</div>"));
    ASSERT_EQ(db.allChunks().size(), 1);
    // The one stored float goes through the migration's rewrite of the chunks, so it is compared
    // with a tolerance.
    expectNear(db.allChunks()[0].vec, {1.0f});
}

TEST_F(IndexStorage, UpsertStoresEveryPartAndAllNotesReadsThemBack)
{
    put(raw("old", "Older", "text", "Work", QStringLiteral("w")), 1000);
    put(raw("new", "Newer", "more", "Home", std::nullopt), 2000.5,
        {chunk("Newer\nmore", {0.5f, -1.0f}), chunk("Newer\nmore 2", {2.0f})}, "Linked page (x): y");
    {
        std::lock_guard guard(db->lock);
        // Given out of order and with a capital, the tags come back below in lower case and
        // sorted.
        db->setTags("old", {"zeta", "Alpha"});
        const QList<Note> notes = db->allNotes();
        ASSERT_EQ(notes.size(), 2);
        // Created is 2000.5 - 100 = 1900.5, and the half second survives storage.
        EXPECT_EQ(notes[0], (Note{"new", "Newer", "more", "Home", "", at(1900.5), at(2000.5), {}}));
        EXPECT_EQ(notes[1], (Note{"old", "Older", "text", "Work", "w", at(900), at(1000), {"alpha", "zeta"}}));
        const NotesDB::Stored stored = db->storedNotes();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_DOUBLE_EQ(stored.value("new").modified, 2000.5);
        EXPECT_EQ(stored.value("new").folder, "Home");
        EXPECT_EQ(stored.value("new").folderId, "");
        // A note put without a folder id is stored with empty text. NULL is kept apart, as a state
        // that rows written in other ways can have.
        EXPECT_FALSE(stored.value("new").folderIdIsNull);
        EXPECT_EQ(stored.value("old").folder, "Work");
        EXPECT_EQ(stored.value("old").folderId, "w");
        EXPECT_NE(stored.value("old").row, stored.value("new").row);
    }
    EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE note_id='old'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='old'"), 0);
    EXPECT_EQ(sql::toText(other().query("SELECT links FROM notes_fts WHERE note_id='new'")[0][0]),
              "Linked page (x): y");
    const auto rows = other().query("SELECT idx, lang, text FROM chunks WHERE note_id='new' ORDER BY idx");
    ASSERT_EQ(rows.size(), 2);
    // Chunks are numbered from 0 in the order given, so the second one has idx 1.
    EXPECT_EQ(sql::toInt(rows[1][0]), 1);
    {
        std::lock_guard guard(db->lock);
        expectNear(db->allChunks().value(0).vec, {0.5f, -1.0f});
    }

    // A second upsert replaces the whole row (the folder id goes) and the chunks.
    put(raw("old", "Older v2", "text", "Work", std::nullopt), 3000, {chunk("c", {1})});
    EXPECT_EQ(sql::toText(other().query("SELECT folder_id FROM notes WHERE id='old'")[0][0]), "");
    EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE note_id='old'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='old'"), 1);
    std::lock_guard guard(db->lock);
    // Its new date of 3000 is later than 2000.5, so the rewritten note now comes first.
    EXPECT_EQ(db->allNotes()[0].title, "Older v2");
    EXPECT_EQ(db->allNotes()[0].tags, QStringList({"alpha", "zeta"})) << "upsert never touches tags";
}

TEST_F(IndexStorage, FailedUpsertRollsBackAndKeepsTheChunkCache)
{
    put(raw("n", "Version one"), 1000, {chunk("one", {1.0f})});
    {
        std::lock_guard guard(db->lock);
        // This read fills the chunk cache. Without it there would be no cached list for the failed
        // upsert to keep or drop.
        ASSERT_EQ(db->allChunks().size(), 1);
    }
    // The third chunk insert fails.
    other().exec("CREATE TRIGGER boom BEFORE INSERT ON chunks WHEN NEW.idx = 2 "
                 "BEGIN SELECT RAISE(ABORT, 'chunk refused'); END;");
    // A row the cache has not seen shows whether the cache was dropped.
    other().query("INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES('x',0,'en','x',x'')");

    try {
        // Chunks 0 and 1 are accepted before chunk 2 is refused, so the rollback has new rows, and
        // the removal of the old ones, to undo.
        put(raw("n", "Version two"), 2000, {chunk("a", {1}), chunk("b", {2}), chunk("c", {3})});
        FAIL() << "upsert should throw";
    } catch (const DBError& e) {
        // The text given to RAISE reaches the caller unchanged as the error's message.
        EXPECT_EQ(e.message(), "chunk refused");
    }
    EXPECT_EQ(sql::toText(other().query("SELECT title FROM notes WHERE id='n'")[0][0]), "Version one");
    EXPECT_EQ(sql::toText(other().query("SELECT title FROM notes_fts WHERE note_id='n'")[0][0]), "Version one");
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='n'"), 1);
    {
        std::lock_guard guard(db->lock);
        // The table holds two rows by now, the note's and the one added from outside; 1 means the
        // cached list was used and not read again.
        EXPECT_EQ(db->allChunks().size(), 1) << "the cache is left as it was";
    }
    // The connection is usable again: no transaction was left open.
    other().exec("DROP TRIGGER boom");
    put(raw("n", "Version three"), 3000, {chunk("a", {1}), chunk("b", {2}), chunk("c", {3})});
    std::lock_guard guard(db->lock);
    // Three chunks of version three and the row added from outside: the upsert that worked did
    // drop the cache.
    EXPECT_EQ(db->allChunks().size(), 4);
}

TEST_F(IndexStorage, DeleteRemovesEverythingButBackupsAndClearsTheCache)
{
    put(raw("a", "A"), 1, {chunk("a", {1})});
    put(raw("b", "B"), 2, {chunk("b", {2})});
    // Held to the end of the test. The checks through other() still run, since this lock guards
    // the NotesDB object and not the file.
    std::lock_guard guard(db->lock);
    db->setTags("a", {"t"});
    db->saveBackup("a", "<div>A</div>");
    db->setMeta("links.done:a", "1");
    ASSERT_EQ(db->allChunks().size(), 2);

    other().query("INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES('z',0,'en','z',x'')");
    db->deleteNotes({});
    // The chunks of a and b and the row z added from outside make 3; a cached list would still
    // give 2.
    EXPECT_EQ(db->allChunks().size(), 3) << "an empty delete still clears the cache";

    // An id that is not in the index is passed over, and the known one is still deleted.
    db->deleteNotes({"a", "missing"});
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id='a'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE note_id='a'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM chunks WHERE note_id='a'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM note_tags WHERE note_id='a'"), 0);
    EXPECT_EQ(db->latestBackup("a"), QString("<div>A</div>"));
    // A meta key that names the note is not tied to it and outlives it, like the backup above.
    EXPECT_EQ(db->meta("links.done:a"), QString("1"));
    // Chunk b and the outside row z are left.
    EXPECT_EQ(db->allChunks().size(), 2);
    EXPECT_EQ(db->allNotes().size(), 1);
}

TEST_F(IndexStorage, RefilingSetsFolderNamesAndIdsOnRowsStillAsTheSyncFoundThem)
{
    put(raw("a", "A", "x", "Old", std::nullopt), 1);
    put(raw("b", "B", "x", "Old", QStringLiteral("keep")), 2);
    put(raw("c", "C", "x", "Old", QStringLiteral("f-old")), 3);
    // put() stores a missing folder id as empty text, so a NULL has to be written by hand.
    other().exec("UPDATE notes SET folder_id=NULL WHERE id='b'");
    std::lock_guard guard(db->lock);
    const NotesDB::Stored seen = db->storedNotes();
    EXPECT_TRUE(seen.value("b").folderIdIsNull);
    // Someone else rewrites c after the sync read the index.
    other().exec("UPDATE notes SET modified=4, folder='Newest' WHERE id='c'");
    // An entry carries the modified time and change tag seen at the read, and is applied if the
    // row still matches them. Row c was seen at 3 and now stands at 4, so its entry is dropped;
    // the entry for "missing" makes no row. A nullopt folder, as for b, leaves the name alone.
    db->refile({
        {"a", seen.value("a").modified, QString("New"), QString("f-a"), seen.value("a").changed},
        {"b", seen.value("b").modified, std::nullopt, QString(""), seen.value("b").changed},
        {"c", seen.value("c").modified, QString("Stale"), QString("f-stale"), seen.value("c").changed},
        {"missing", 5, QString("Nowhere"), QString("f-m")},
    });
    const NotesDB::Stored now = db->storedNotes();
    EXPECT_EQ(now.value("a").folder, "New");
    EXPECT_EQ(now.value("a").folderId, "f-a");
    EXPECT_EQ(now.value("b").folder, "Old") << "only what changed is set";
    // The NULL became empty text even though the folder name was not to change.
    EXPECT_FALSE(now.value("b").folderIdIsNull);
    EXPECT_EQ(now.value("c").folder, "Newest") << "a row written meanwhile keeps its folder";
    EXPECT_EQ(now.value("c").folderId, "f-old");
    EXPECT_EQ(now.size(), 3);
    // The text index holds a copy of the folder name, which has to follow the notes table.
    EXPECT_EQ(sql::toText(other().query("SELECT folder FROM notes_fts WHERE note_id='a'")[0][0]), "New");
    // The loose transaction was closed: a new one can begin.
    EXPECT_NO_THROW(db->upsert(raw("d", "D"), at(1), at(3), "", {}));
}

// A write's own result goes into the index whatever the dates say: a row a
// sync read from another computer's clock (dated ahead of this one) gives
// way; only the result of a later write, indexed first, stays.
TEST_F(IndexStorage, AWritesOwnResultIsStoredWhateverTheDatesSay)
{
    const auto version = [](const QString& body, double modified) {
        RawNote n = raw("a", "A", body);
        // The result of a write as upsertLatest takes it, with the created date 100 seconds before
        // the modified one as in put().
        return NotesDB::NoteVersion{n, at(modified - 100), at(modified), QString(), {}};
    };
    const auto body = [this] { return sql::toText(other().query("SELECT body FROM notes WHERE id='a'")[0][0]); };
    const auto latest = [this](const NotesDB::NoteVersion& v) {
        // Taken per call, so a case's before() can use put() and latest() freely; the loop below
        // must not hold the lock.
        std::lock_guard guard(db->lock);
        return db->upsertLatest(v);
    };
    // A fixed time, so the cases depend on the distances between dates and not on the clock of the
    // machine.
    const double now = 1'800'000'000;
    const struct {
        const char* what;
        std::function<void()> before; // the row as it stands before the write's result
        double resultModified;
        // Both what upsertLatest must return and whether the row's body changes.
        bool stored;
    } cases[] = {
        {"no row yet", [] {}, now, true},
        {"a read dated an hour ahead", [&] { put(raw("a", "A", "read"), now + 3600); }, now, true},
        {"a read dated the same", [&] { put(raw("a", "A", "read"), now); }, now, true},
        {"an older write's result", [&] { latest(version("older result", now - 5)); }, now, true},
        {"a later write's result, indexed first", [&] { latest(version("later result", now + 5)); }, now, false},
        {"a later write's result a sync has since replaced",
         [&] {
             // The sync's read puts an ordinary row in place of the later write's result. The row
             // then no longer counts as a write, so the result goes in although the row is dated
             // 3600 seconds ahead of it.
             latest(version("later result", now + 5));
             put(raw("a", "A", "read"), now + 3600);
         },
         now, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a row, so nothing carries over from the one before.
        other().exec("DELETE FROM notes");
        c.before();
        // body() takes the first row unasked, so an empty table has to be ruled out before calling
        // it.
        const QString was = other().query("SELECT body FROM notes WHERE id='a'").isEmpty() ? QString() : body();
        EXPECT_EQ(latest(version("the result", c.resultModified)), c.stored);
        EXPECT_EQ(body(), c.stored ? QString("the result") : was);
    }
}

// A sync's batch leaves a row someone wrote after the sync read the index,
// also when that write kept the modified time (a clock that didn't move, or
// moved back): every write gives the row a new tag.
TEST_F(IndexStorage, ASyncsBatchLeavesARowWrittenSinceItsReadEvenAtTheSameTime)
{
    put(raw("a", "A", "first"), 100);
    put(raw("b", "B", "first"), 100);
    std::lock_guard guard(db->lock);
    const NotesDB::Stored seen = db->storedNotes();
    // The modified time stays at 100, as put() wrote it, so the time alone could not show that the
    // row changed after the read.
    db->upsertLatest({raw("a", "A", "written meanwhile"), at(0), at(100), QString(), {}});
    // Both copies are dated 200, later than what is stored. Only b still has the tag recorded in
    // seen, so b is replaced and a is left.
    db->upsertAll({{raw("a", "A", "the sync's older copy"), at(0), at(200), QString(), {}},
                   {raw("b", "B", "the sync's copy"), at(0), at(200), QString(), {}}},
                  seen);
    EXPECT_EQ(sql::toText(other().query("SELECT body FROM notes WHERE id='a'")[0][0]), "written meanwhile");
    EXPECT_EQ(sql::toText(other().query("SELECT body FROM notes WHERE id='b'")[0][0]), "the sync's copy");
    // With the earlier read passed along, a deletion is held to the same test: a was written
    // since, so it stays.
    db->deleteNotes({"a"}, seen);
    EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id='a'"), 1) << "not vanished either";
}

// An index made before the change columns gets them on opening, its rows kept.
TEST_F(IndexStorage, AnIndexWithoutChangeColumnsGetsThem)
{
    put(raw("a", "A", "kept"), 100);
    // The index is closed before its columns are taken away, and opened anew afterwards, because
    // missing columns are added on opening.
    db.reset();
    {
        SQLite old(folder() + "/notes.sqlite");
        old.exec("ALTER TABLE notes DROP COLUMN changed; ALTER TABLE notes DROP COLUMN written;");
    }
    db = std::make_unique<NotesDB>(folder());
    std::lock_guard guard(db->lock);
    // Dated 50 against the stored 100, the write still goes in: a row that has just been given the
    // columns does not count as a later write's result.
    EXPECT_TRUE(db->upsertLatest({raw("a", "A", "written"), at(0), at(50), QString(), {}}));
    EXPECT_EQ(sql::toText(other().query("SELECT body FROM notes WHERE id='a'")[0][0]), "written");
    EXPECT_EQ(db->allNotes().size(), 1);
}

TEST_F(IndexStorage, AliasesAndTheDescriptionAreSearchedAsTheTitleIsAlsoInAnIndexMadeBeforeThem)
{
    // An index made before them: its notes, its view and triggers as they were.
    put(raw("old", "Bookmarks", "Pin notes you come back to."), 100);
    db.reset();
    {
        SQLite old(folder() + "/notes.sqlite");
        // The drops are put in front so that they run first: the names must be free for the
        // statements that follow, and SQLite refuses to drop a column that a trigger or view still
        // uses.
        old.exec(QString::fromLatin1(IndexFormat::kNotesText)
                     .prepend("DROP TRIGGER notes_fts_added; DROP TRIGGER notes_fts_removed; "
                              "DROP TRIGGER notes_fts_changed; DROP VIEW notes_text;\n"));
        old.exec("ALTER TABLE notes DROP COLUMN aliases; ALTER TABLE notes DROP COLUMN description;");
        // Stands for a finished sync. Opening must remove it when it adds the columns, or the next
        // sync could take the notes as already read.
        old.exec("INSERT INTO meta(k, v) VALUES('notes_token', 't1')");
    }
    db = std::make_unique<NotesDB>(folder());
    std::lock_guard guard(db->lock);
    EXPECT_FALSE(db->meta("notes_token")) << "the next sync reads every note, and fills them in";
    RawNote named = raw("old", "Bookmarks", "Pin notes you come back to.");
    // Aliases are kept one to a line. Further down, "favourites" finds the note by the second
    // line, whatever the letter case.
    named.aliases = "Starred\nFavourites";
    named.description = "Formerly a plugin of its own";
    RawNote coc = raw("coc", "Code of conduct", "Be kind in the forum.");
    coc.aliases = "CoC";
    EXPECT_TRUE(db->upsertLatest({named, at(0), at(200), QString(), {}}));
    EXPECT_TRUE(db->upsertLatest({coc, at(0), at(200), QString(), {}}));
    EXPECT_EQ(db->ftsSearch("starred", 10), QStringList{"old"});
    EXPECT_EQ(db->ftsSearch("plugin", 10), QStringList{"old"});
    EXPECT_EQ(db->ftsSearch("coc", 10), QStringList{"coc"});
    // A whole alias asks for its note, as a whole title does.
    EXPECT_EQ(db->idsTitled("favourites"), QStringList{"old"});
    EXPECT_EQ(db->idsTitled("CoC"), QStringList{"coc"});
    // Both words belong to the note, one from an alias and one from the description, but together
    // they are no whole name.
    EXPECT_TRUE(db->idsTitled("Starred plugin").isEmpty());
    const NotesDB::Stored stored = db->storedNotes(QStringList{"old"});
    EXPECT_EQ(stored.value("old").aliases, named.aliases);
    EXPECT_EQ(stored.value("old").description, named.description);
    // Names taken away, a note removed: the text index follows, row for row.
    named.aliases.clear();
    EXPECT_TRUE(db->upsertLatest({named, at(0), at(300), QString(), {}}));
    EXPECT_TRUE(db->ftsSearch("starred", 10).isEmpty());
    db->deleteNotes({"coc"});
    EXPECT_TRUE(db->ftsSearch("coc", 10).isEmpty());
    // With rank 1 FTS5 compares its index with the content it was built from, and fails if an
    // entry is left over or missing.
    EXPECT_NO_THROW(other().exec("INSERT INTO notes_fts(notes_fts, rank) VALUES('integrity-check', 1)"));
}

TEST_F(IndexStorage, RowsWithoutAnIdReadAsOneNote)
{
    // The key allows NULL, and NULLs never clash: a hand-made or damaged row.
    put(raw("a", "A"), 1);
    // SQLite allows NULL in a primary key that is not an integer one, so both rows go in beside a.
    other().exec("INSERT INTO notes(id,title,body,folder,modified) VALUES(NULL,'x','x','F',2),(NULL,'y','y','G',3)");
    std::lock_guard guard(db->lock);
    const NotesDB::Stored stored = db->storedNotes();
    // Three rows give two entries: the two without an id share the null key, and the row read
    // later, in folder G, is the one that stays.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(QString()).folder, "G");
    QSet<int> rows;
    for (const NotesDB::StoredNote& note : stored)
        rows.insert(note.row);
    // Places are counted by entries and not by rows read. Three rows must not lead to a place 2,
    // which would be outside anything sized to the map.
    EXPECT_EQ(rows, (QSet<int>{0, 1})) << "each note its own place, within the map's size";
}

TEST_F(IndexStorage, MetaKeys)
{
    std::lock_guard guard(db->lock);
    EXPECT_EQ(db->meta("last_sync"), std::nullopt);
    db->setMeta("last_sync", "2024-05-01T09:30:00.000Z");
    db->setMeta("last_sync", "2024-05-02T09:30:00.000Z");
    EXPECT_EQ(db->meta("last_sync"), QString("2024-05-02T09:30:00.000Z"));
    other().exec("INSERT INTO meta VALUES('nothing', NULL)");
    // A key stored with NULL reads the same as a key that is not there.
    EXPECT_EQ(db->meta("nothing"), std::nullopt);
}

TEST_F(IndexStorage, FirstImportDateIsStoredOnce)
{
    const QDateTime born = QFileInfo(db->path()).birthTime();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime first = db->firstImportDate();
    // Not every file system records when a file was made. Where it does, that time is the import
    // date; otherwise the current time is, checked here to within five seconds.
    if (born.isValid())
        EXPECT_EQ(first, born);
    else
        EXPECT_LE(std::abs(first.msecsTo(before)), 5000);
    {
        // Released before the next firstImportDate(), which takes the lock itself. The guards
        // further down sit in blocks for the same reason.
        std::lock_guard guard(db->lock);
        const auto stored = db->meta("first_import");
        ASSERT_TRUE(stored.has_value());
        // The date is kept as text in epoch seconds and must give exactly the same time when read
        // back.
        EXPECT_EQ(text::fromEpochSeconds(stored->toDouble()), first);
    }
    EXPECT_EQ(db->firstImportDate(), first);

    // A stored value wins over the file system; a value that is not a number is replaced.
    {
        std::lock_guard guard(db->lock);
        db->setMeta("first_import", "1700000000.25");
    }
    EXPECT_EQ(db->firstImportDate(), at(1700000000.25));
    {
        std::lock_guard guard(db->lock);
        db->setMeta("first_import", "soon");
    }
    const QDateTime replaced = db->firstImportDate();
    // The text "soon" is no number, so a date is worked out anew. The earlier stored one is gone
    // and must not reappear from a kept copy.
    EXPECT_NE(replaced, at(1700000000.25));
    std::lock_guard guard(db->lock);
    EXPECT_NE(db->meta("first_import"), QString("soon"));
}

TEST_F(IndexStorage, SevenBackupsKeepTheNewestFive)
{
    std::lock_guard guard(db->lock);
    // Saved first and so the oldest backup of all: it would be the first to go if the five were
    // counted over all notes together.
    db->saveBackup("other", "<div>other</div>");
    for (int i = 1; i <= 7; ++i)
        db->saveBackup("n", QStringLiteral("<div>%1</div>").arg(i));
    EXPECT_EQ(db->latestBackup("n"), QString("<div>7</div>"));
    QStringList kept;
    for (const SQLRow& row : other().query("SELECT html FROM backups WHERE note_id='n' ORDER BY id"))
        kept << sql::toText(row[0]);
    // After seven saves the two oldest, 1 and 2, are gone, and the rest keep their order.
    EXPECT_EQ(kept, QStringList({"<div>3</div>", "<div>4</div>", "<div>5</div>", "<div>6</div>", "<div>7</div>"}));
    EXPECT_EQ(db->latestBackup("other"), QString("<div>other</div>"));
    EXPECT_EQ(db->latestBackup("none"), std::nullopt);
}

TEST_F(IndexStorage, TagsAreTrimmedLowerCasedAndDistinct)
{
    put(raw("n", "N"), 1);
    std::lock_guard guard(db->lock);
    // " Work" and "work\t" become the same tag, the blank ones are dropped, and the no-break and
    // em spaces around Ideas are trimmed as well. What is left comes back sorted.
    db->setTags("n", {" Work", "work\t", "", "   ", "\u00a0Ideas\u2003", "b-side"});
    EXPECT_EQ(db->allNotes()[0].tags, QStringList({"b-side", "ideas", "work"}));
    db->setTags("n", {"line\nbreak"});
    EXPECT_EQ(db->allNotes()[0].tags, QStringList({"line\nbreak"})) << "line breaks are not trimmed";
    // The list given replaces the former one, so an empty list removes the note's tags.
    db->setTags("n", {});
    EXPECT_TRUE(db->allNotes()[0].tags.isEmpty());
}

TEST(IndexVectors, BlobsAreLittleEndianFloats)
{
    const QVector<float> v{1.0f, -2.5f, 0.0f};
    const QByteArray bytes = NotesDB::encodeVector(v);
    // Three floats of four bytes each make twelve bytes, the lowest byte of each first.
    EXPECT_EQ(bytes, QByteArray::fromHex("0000803f000020c000000000"));
    EXPECT_EQ(NotesDB::decodeVector(bytes), v);
    // Ten bytes hold two whole floats and two bytes over, which are ignored; the three bytes below
    // hold none.
    EXPECT_EQ(NotesDB::decodeVector(bytes.left(10)), QVector<float>({1.0f, -2.5f}));
    EXPECT_TRUE(NotesDB::decodeVector(bytes.left(3)).isEmpty());
    EXPECT_TRUE(NotesDB::encodeVector({}).isEmpty());
}

TEST_F(IndexStorage, ChunkCacheIsReadOnceUntilAChange)
{
    put(raw("a", "A"), 1, {chunk("A one", {1, 2}, "en"), chunk("A two", {3}, "de")});
    std::lock_guard guard(db->lock);
    const auto chunks = db->allChunks();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].note, "a");
    EXPECT_EQ(chunks[1].lang, "de");
    EXPECT_EQ(chunks[1].text, "A two");
    expectNear(chunks[0].vec, {1, 2});
    // Changes by the other program are not noticed until our own next write.
    other().query("INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES('x',0,'en','x',x'0000')");
    EXPECT_EQ(db->allChunks().size(), 2);
    // Note b brings no chunks, yet its upsert drops the cache. The next read finds the two chunks
    // of a and the row added from outside.
    db->upsert(raw("b", "B"), at(1), at(2), "", {});
    const auto fresh = db->allChunks();
    ASSERT_EQ(fresh.size(), 3);
    EXPECT_TRUE(fresh[2].vec.isEmpty()) << "a chunk without codes has no vector";
}

TEST_F(IndexStorage, ReadsNeverThrow)
{
    put(raw("a", "A"), 1);
    // The tables vanish under the open index, so the statements below fail inside SQLite, while
    // the NotesDB object knows nothing of it.
    other().exec("DROP TABLE notes; DROP TABLE note_tags; DROP TABLE meta; DROP TABLE backups; DROP TABLE chunks;");
    std::lock_guard guard(db->lock);
    // A failed read gives the same empty result as an index without notes; the return value does
    // not tell them apart.
    EXPECT_TRUE(db->allNotes().isEmpty());
    EXPECT_TRUE(db->storedNotes().isEmpty());
    EXPECT_EQ(db->meta("k"), std::nullopt);
    EXPECT_EQ(db->latestBackup("a"), std::nullopt);
    EXPECT_TRUE(db->allChunks().isEmpty());
    // Writes other than upsert swallow their failures.
    EXPECT_NO_THROW(db->setMeta("k", "v"));
    EXPECT_NO_THROW(db->saveBackup("a", "x"));
    EXPECT_NO_THROW(db->setTags("a", {"t"}));
    EXPECT_NO_THROW(db->deleteNotes({"a"}));
    EXPECT_NO_THROW(db->refile({{"a", 1, QString("f"), QString("f")}}));
    EXPECT_THROW(db->upsert(raw("a", "A"), at(1), at(1), "", {}), DBError);
}

TEST_F(IndexStorage, ANoteIsRemovedFromEveryTableOrFromNone)
{
    put(raw("n1", "One"), 1000, {chunk("one", {1, 0})});
    put(raw("n2", "Two"), 1000, {chunk("two", {0, 1})});
    {
        std::lock_guard guard(db->lock);
        db->setTags("n1", {"kept"});
        db->setTags("n2", {"gone"});
    }
    // Removing n1's tags fails, as a program killed at that point would.
    other().exec("CREATE TRIGGER stop BEFORE DELETE ON note_tags WHEN old.note_id='n1' "
                 "BEGIN SELECT RAISE(ABORT, 'stopped'); END");
    {
        std::lock_guard guard(db->lock);
        // n1 comes first and fails, and n2 is still deleted: the removal of one note is undone as
        // a unit without taking the others with it.
        db->deleteNotes({"n1", "n2"});
    }
    // An entry is a table with the column that holds the note's id, ready for the comparison put
    // after it.
    for (const char* table :
         {"notes WHERE id", "chunks WHERE note_id", "notes_fts WHERE note_id", "note_tags WHERE note_id"}) {
        EXPECT_EQ(count(QString("SELECT count(*) FROM %1='n1'").arg(table)), 1) << table;
        EXPECT_EQ(count(QString("SELECT count(*) FROM %1='n2'").arg(table)), 0) << table;
    }
}

TEST_F(IndexStorage, TextKeepsItsNulCharacters)
{
    // The length is passed because a plain C string would end at the first nul. The 21 characters
    // are 6 + 1 + 13 and the literal's own closing nul, so this body also ends in one.
    const QString body = QString::fromUtf8("before\0after the nul", 21);
    put(raw("n1", QString::fromUtf8("ti\0tle", 6), body), 1000);
    std::lock_guard guard(db->lock);
    const QList<Note> notes = db->allNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].body, body);
    EXPECT_EQ(notes[0].body.size(), 21);
    EXPECT_EQ(notes[0].title.size(), 6);
}

TEST_F(IndexStorage, AllNotesIsInSQLitesNewestFirstOrderWithEveryTextAsWritten)
{
    // Ties in the order written, a row without a date last, and text in
    // several scripts read back exactly, each folder as named.
    put(raw("a", "Tie one", "first", "Work"), 1000);
    put(raw("b", QStringLiteral("Café über"), QStringLiteral("Crème brûlée, naïve façade"), "Work"), 3000);
    put(raw("c", QStringLiteral("日本語のメモ"), QStringLiteral("東京で会議。资料は明日🙂"),
            QStringLiteral("Травы")),
        1000);
    put(raw("d", "No date", "", "Work"), 2000);
    put(raw("e", "Tie three", "third", "Home"), 1000);
    // Set to NULL after the note was put with a date, since put() writes one.
    other().exec(QStringLiteral("UPDATE notes SET modified = NULL WHERE id = 'd'"));
    QStringList expected;
    for (const SQLRow& row : other().query(QStringLiteral("SELECT id FROM notes ORDER BY modified DESC")))
        expected.append(sql::toText(row.value(0)));
    // b at 3000 leads, then a, c and e, tied at 1000, in the order written, then d, as SQLite puts
    // NULL last when descending. Pinned with ASSERT, so the comparison below starts from a known
    // order.
    ASSERT_EQ(expected, QStringList({"b", "a", "c", "e", "d"}));

    std::lock_guard guard(db->lock);
    const QList<Note> notes = db->allNotes();
    QStringList ids;
    for (const Note& n : notes)
        ids.append(n.id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(notes[0].title, QStringLiteral("Café über"));
    EXPECT_EQ(notes[0].body, QStringLiteral("Crème brûlée, naïve façade"));
    EXPECT_EQ(notes[2].title, QStringLiteral("日本語のメモ"));
    EXPECT_EQ(notes[2].body, QStringLiteral("東京で会議。资料は明日🙂"));
    EXPECT_EQ(notes[2].folder, QStringLiteral("Травы"));
    EXPECT_EQ(notes[1].folder, "Work");
    EXPECT_EQ(notes[4].folder, "Work");
    EXPECT_FALSE(notes[4].body.isNull()) << "an empty body is empty text, as written";
    // A missing date reads as the epoch and not as an invalid time.
    EXPECT_EQ(notes[4].modified, at(0));
}

// Notes written in no order of their dates, many to a date, come back in
// SQLite's newest-first order with each note whole: the order is made by
// moving notes along long chains of places, not by swapping pairs.
TEST_F(IndexStorage, AllNotesOrdersNotesWrittenInAnyOrderOfDates)
{
    // Since 37 and 41 share no factor, the dates run through all 41 values in mixed order: notes
    // 0, 1 and 2 get 1000, 1037 and 1033, and note 41 is back at 1000. With 120 notes, each date
    // is shared by two or three.
    for (int i = 0; i < 120; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        put(raw(id, QStringLiteral("Title %1").arg(i), QStringLiteral("body %1").arg(i),
                QStringLiteral("F%1").arg(i % 3)),
            1000 + (i * 37) % 41);
    }
    QStringList expected;
    // Ties are settled by rowid, the order the notes were written in, so there is one right answer
    // for the many equal dates.
    for (const SQLRow& row : other().query(QStringLiteral("SELECT id FROM notes ORDER BY modified DESC, rowid")))
        expected.append(sql::toText(row.value(0)));

    std::lock_guard guard(db->lock);
    const QList<Note> notes = db->allNotes();
    QStringList ids;
    for (const Note& n : notes) {
        ids.append(n.id);
        // The number in the id gives back what was put, so a title, body or folder that ended up
        // with another note is noticed.
        const QString i = n.id.mid(1);
        EXPECT_EQ(n.title, "Title " + i);
        EXPECT_EQ(n.body, "body " + i);
        EXPECT_EQ(n.folder, QStringLiteral("F%1").arg(i.toInt() % 3));
        EXPECT_EQ(n.modified, at(1000 + (i.toInt() * 37) % 41));
    }
    EXPECT_EQ(ids, expected);
}

// Each note's folder and folder id as stored, whether the note before had
// the same, another or none (NULL and empty apart).
TEST_F(IndexStorage, EveryNoteHasItsOwnFolderWhateverTheNoteBeforeHad)
{
    struct Row {
        const char* id;
        QString folder;
        std::optional<QString> folderId;
    };
    // Neighbours cover the changes that matter: the same folder twice (n1, n2), another one (n3),
    // NULL, empty and NULL again (n5 to n7), and a folder name seen before under a different id
    // (n8).
    const Row rows[] = {
        {"n1", "Work", QString("w")},  {"n2", "Work", QString("w")}, {"n3", "Home", QString("h")},
        {"n4", "Work", QString("w")},  {"n5", "", std::nullopt},     {"n6", "", QString("")},
        {"n7", "", std::nullopt},      {"n8", "Home", QString("w")}, {"n9", QStringLiteral("Травы"), QString("h")},
        {"n10", "Work", QString("w")},
    };
    for (const Row& r : rows) {
        put(raw(r.id, r.id, "body", r.folder, r.folderId), 1000);
        // put() would leave empty text here; the update makes it a true NULL, so n5 and n7 differ
        // from n6.
        if (!r.folderId)
            other().query(QStringLiteral("UPDATE notes SET folder_id = NULL WHERE id = ?"), {QString(r.id)});
    }
    std::lock_guard guard(db->lock);
    QHash<QString, Note> byId;
    for (const Note& n : db->allNotes())
        byId.insert(n.id, n);
    ASSERT_EQ(byId.size(), qsizetype(std::size(rows)));
    for (const Row& r : rows) {
        const Note& n = byId[r.id];
        EXPECT_EQ(n.folder, r.folder) << r.id;
        EXPECT_EQ(n.folderId, r.folderId.value_or(QString())) << r.id;
        // Comparing texts is not enough, as a null and an empty QString are equal in Qt. The null
        // state is what tells a stored NULL from empty text.
        EXPECT_EQ(n.folderId.isNull(), !r.folderId.has_value()) << r.id;
    }
}

TEST_F(IndexStorage, NotesTheWordsScoreAlikeComeNewestFirstAndOneWithoutADateLast)
{
    // The same words in each, written in an order neither by date nor
    // against it; no vectors, so the search is the words' list alone.
    put(raw("mid", "Team standup", "shipped the export fix"), 2000);
    // Written with a date between mid and new. Once that is set to NULL below, the note has to
    // fall to the end.
    put(raw("nodate", "Team standup", "shipped the export fix"), 2500);
    put(raw("new", "Team standup", "shipped the export fix"), 3000);
    put(raw("old", "Team standup", "shipped the export fix"), 1000);
    // The newest note of all, but with neither of the words searched for, so its date must not
    // bring it into the result.
    put(raw("other", "Groceries", "milk and eggs"), 4000);
    other().exec(QStringLiteral("UPDATE notes SET modified = NULL WHERE id = 'nodate'"));

    std::lock_guard guard(db->lock);
    QStringList ids;
    for (const Hit& h : db->hybridSearch(QStringLiteral("standup export"), 10))
        ids.append(h.id);
    EXPECT_EQ(ids, QStringList({"new", "mid", "old", "nodate"}));
}

TEST_F(IndexStorage, TheIndexAndItsLogAreTheOwnersAloneWhateverTheFolder)
{
    // Gives the permission bits, or -1 if the file is not there, so a missing log fails the check
    // and is not skipped.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const QString shared = tmp.file("shared");
    QDir().mkpath(shared);
    // Set outright, because the mode mkpath gives depends on the umask of whoever runs the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    {
        NotesDB fresh(shared);
        std::lock_guard guard(fresh.lock);
        fresh.upsert(raw("n1", "One"), at(1), at(2), {}, {});
        // Checked while the index is open and has been written to: SQLite removes the -wal and
        // -shm files when the last connection closes.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(fresh.path() + suffix), 0600) << suffix;
    }
    EXPECT_EQ(mode(shared), 0755) << "the folder is left as it is";

    // An index an older build left readable to others is closed up.
    ASSERT_EQ(::chmod(QFile::encodeName(shared + "/notes.sqlite").constData(), 0644), 0);
    NotesDB reopened(shared);
    EXPECT_EQ(mode(reopened.path()), 0600);
}

TEST_F(IndexStorage, ADamagedFileIsSaidToBeDamagedAndCanBeSetAside)
{
    // 40 bodies of 1000 characters each spread the notes well beyond the first page, so
    // overwriting from the second page on hits them.
    for (int i = 0; i < 40; ++i)
        put(raw(QString("n%1").arg(i), "Title", QString("body ").repeated(200)), 1000 + i, {chunk("c", {1, 0})});
    const QString path = db->path();
    // Read while a connection is open, as both are closed before the file is touched.
    const qint64 pageSize = count("PRAGMA page_size");
    db.reset(); // the last connection folds the log into the file
    raw_.reset();
    // Fills the file with one byte value from the given offset to its end, leaving its length as
    // it was. A failed ASSERT leaves just this lambda.
    const auto overwrite = [&](qint64 from) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(from));
        f.write(QByteArray(f.size() - from, '\xA5'));
    };

    // The first page holds the schema: the file opens, its notes don't read.
    overwrite(pageSize);
    {
        NotesDB damaged(folder());
        std::lock_guard guard(damaged.lock);
        // The read does not throw on damage: it returns nothing, and isDamaged() has to be asked
        // to tell this from an index without notes. It is asked after the read, which is what
        // comes upon the damage.
        EXPECT_TRUE(damaged.allNotes().isEmpty());
        EXPECT_TRUE(damaged.isDamaged()) << "the empty read was a damaged one";
        EXPECT_FALSE(damaged.checkIntegrity());
    }
    // Now the header at the start is gone as well, so the constructor itself fails.
    overwrite(0);
    try {
        NotesDB unreadable(folder());
        ADD_FAILURE() << "opened a file that is no database";
    } catch (const IndexDamaged& e) {
        EXPECT_TRUE(e.message().startsWith("the index is damaged: " + path + ". Run `kestrin sync`"));
    }

    // The time passed in becomes part of the new name: 4 March 2026, 05:06:07 gives
    // 20260304-050607.
    const QString kept = IndexRecovery::setAside(path, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(kept, path + ".damaged-20260304-050607");
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(kept));
    {
        // With the old file moved away, opening the same folder makes a new index, which passes
        // the check.
        NotesDB fresh(folder());
        std::lock_guard guard(fresh.lock);
        EXPECT_TRUE(fresh.checkIntegrity());
        EXPECT_FALSE(fresh.isDamaged());
    }
    // A second recovery in the same second keeps the first one's file.
    EXPECT_EQ(IndexRecovery::setAside(path, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)),
              path + ".damaged-20260304-050607-2");
}

TEST_F(IndexStorage, TwoProgramsAndManyThreadsShareTheFile)
{
    NotesDB tool(folder()); // the command-line tool on the same file
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Threads 0 and 2 share db, 1 and 3 share tool. Two threads thus meet at each object's lock,
    // and the two objects meet at SQLite's own locking of the file.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            NotesDB& target = (t % 2) ? tool : *db;
            for (int i = 0; i < 25; ++i) {
                try {
                    std::lock_guard guard(target.lock);
                    // The thread and round in the id keep the threads from overwriting each other:
                    // 4 x 25 gives the 100 notes counted below, with one chunk each.
                    target.upsert(raw(QStringLiteral("n%1-%2").arg(t).arg(i), "T"), at(i), at(i), "",
                                  {chunk("c", {float(i)})});
                    target.allNotes();
                    target.allChunks();
                } catch (const DBError&) {
                    // Counted here because an exception leaving a thread would end the whole
                    // program.
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    std::lock_guard guard(db->lock);
    EXPECT_EQ(db->allNotes().size(), 100);
    // Our cache may lag behind the other program's chunks until our next change.
    db->deleteNotes({});
    EXPECT_EQ(db->allChunks().size(), 100);
}

} // namespace

// The index keeps the newest Kestrin version that wrote it. An older Kestrin
// refuses it before changing anything (it would otherwise read a newer
// schema as empty); the same or a newer one opens it and keeps the newest.
TEST(IndexOpening, AnIndexANewerKestrinWroteIsRefused)
{
    const QString running = QStringLiteral(KESTRIN_VERSION);
    // stored is the version put into the file, with empty meaning the key is removed; afterwards
    // is what must stand there once opening was tried.
    struct Case {
        QString stored;
        bool refused;
        QString afterwards;
    };
    // Adding ".1" to the running version is enough to count as newer. A refused file keeps the
    // version it had, while one that opens ends up with the running version.
    const Case cases[] = {
        {"99.0", true, "99.0"},    {running + ".1", true, running + ".1"},
        {running, false, running}, {"1.0", false, running},
        {"", false, running}, // an index from before versions were kept
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        {
            // The index is first made by the running version, with one note in it, and its version
            // is then changed by hand after closing.
            NotesDB db(tmp.path());
            std::lock_guard guard(db.lock);
            EXPECT_EQ(db.meta("writer_version"), running) << "written at the first opening";
            db.upsert(RawNote{"n1", "Kept", "body", "Notes", QString("f1"), QString(), QString()}, at(100), at(200), {},
                      {});
        }
        const QString path = tmp.file("notes.sqlite");
        {
            SQLite sql(path);
            if (c.stored.isEmpty())
                sql.exec("DELETE FROM meta WHERE k='writer_version'");
            else
                sql.query("INSERT OR REPLACE INTO meta(k,v) VALUES('writer_version', ?)", {c.stored});
        }
        // Either way out is checked: an opening that should have been refused fails at
        // EXPECT_FALSE, a refusal that should not have happened at EXPECT_TRUE in the handler.
        try {
            NotesDB db(tmp.path());
            EXPECT_FALSE(c.refused) << qPrintable(c.stored);
            std::lock_guard guard(db.lock);
            EXPECT_EQ(db.allNotes().size(), 1) << qPrintable(c.stored);
        } catch (const IndexTooNew& e) {
            EXPECT_TRUE(c.refused) << qPrintable(c.stored);
            EXPECT_EQ(e.message(), "This index was written by a newer Kestrin (" + c.stored
                                       + "). Update Kestrin, or run `kestrin sync --rebuild` to set it aside (it is "
                                         "kept) and build a new index for this version from your notes.");
        }
        SQLite sql(path);
        // Read through a plain connection, since a NotesDB would refuse the newer file and could
        // rewrite the version of an older one.
        EXPECT_EQ(sql::toText(sql.query("SELECT v FROM meta WHERE k='writer_version'").value(0).value(0)),
                  c.afterwards);
        // The note is still there after a refusal as well as after a normal opening.
        EXPECT_EQ(sql::toInt(sql.query("SELECT count(*) FROM notes").value(0).value(0)), 1) << qPrintable(c.stored);
    }
}
