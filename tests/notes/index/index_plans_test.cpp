// How the index finds rows: every statement a sync runs once per note goes
// through an index (EXPLAIN QUERY PLAN shows no full scan), a note's
// full-text row shares its rowid, and an index from before that (its texts
// and vectors stored twice) is migrated in place with every note, version,
// tag, vector and link summary kept.
#include "text/Dates.h"
#include "notes/index/Embedder.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "support/TestSupport.h"

#include <QFile>

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

RawNote raw(const QString& id, const QString& title, const QString& folder = QStringLiteral("Notes"))
{
    return RawNote{id, title, title + QStringLiteral(" body"), folder, QStringLiteral("f"), QString(), QString()};
}

QDateTime at(double seconds) { return text::fromEpochSeconds(seconds); }

// Full-text rows whose rowid is not their note's: a note id and rowid each.
std::int64_t misaligned(SQLite& sql)
{
    return sql::toInt(sql.query("SELECT count(*) FROM notes_fts f LEFT JOIN notes n ON n.rowid = f.rowid "
                                "WHERE n.id IS NOT f.note_id")[0][0]);
}

TEST(IndexPlans, NoStatementRunPerNoteReadsAWholeTable)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    SQLite sql(db.path());
    for (const QString& statement : NotesDB::perNoteStatements()) {
        const QList<SQLRow> plan = sql.query(QStringLiteral("EXPLAIN QUERY PLAN ") + statement);
        for (const SQLRow& step : plan) {
            const QString detail = sql::toText(step.value(3));
            // A virtual table is "scanned" through its own index: the text
            // after "INDEX n:" names the constraints it uses (for the
            // full-text table "=" is the rowid), and is empty for a full scan.
            const qsizetype virtualAt = detail.indexOf(QLatin1String(" VIRTUAL TABLE INDEX "));
            const bool constrained = virtualAt >= 0 && !detail.section(u':', -1).trimmed().isEmpty();
            const bool fullScan = detail.startsWith(QLatin1String("SCAN ")) && !constrained;
            EXPECT_FALSE(fullScan) << statement.toStdString() << "\n  " << detail.toStdString();
        }
    }
}

TEST(IndexPlans, AnOldIndexIsMigratedKeepingEveryVersionTagAndLinkSummary)
{
    test::TempDir tmp;
    {
        // An index as earlier versions wrote it: full-text rows numbered on
        // their own (here in reverse), links text in them, a note re-indexed.
        SQLite old(tmp.path() + "/notes.sqlite");
        old.exec("CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
                 "modified REAL, folder_id TEXT DEFAULT '');"
                 "CREATE TABLE backups(id INTEGER PRIMARY KEY, note_id TEXT, ts REAL, html TEXT);"
                 "CREATE TABLE chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, vec BLOB);"
                 "CREATE TABLE note_tags(note_id TEXT, tag TEXT, PRIMARY KEY(note_id, tag));"
                 "CREATE TABLE meta(k TEXT PRIMARY KEY, v TEXT);"
                 "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
                 "tokenize='unicode61 remove_diacritics 2');"
                 "CREATE TABLE links(url TEXT PRIMARY KEY, ok INT, title TEXT, description TEXT, text TEXT, "
                 "site TEXT, fetched REAL);"
                 "INSERT INTO notes VALUES('a','Alpha','first','Work',1,2,'f');"
                 "INSERT INTO notes VALUES('b','Beta','second','Home',3,4,'f');"
                 "INSERT INTO notes VALUES('c','Gamma','third','Home',5,6,'f');"
                 "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) "
                 "VALUES(7,'c','Gamma','third','Home','');"
                 "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) "
                 "VALUES(8,'b','Beta','second','Home','Linked page (example.org): Kestrel facts');"
                 "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) "
                 "VALUES(9,'a','Alpha','first','Work','');"
                 "INSERT INTO note_tags VALUES('a','x');"
                 "INSERT INTO backups(note_id,ts,html) VALUES('a',1,'<div>one</div>');"
                 "INSERT INTO backups(note_id,ts,html) VALUES('a',2,'<div>two</div>');"
                 "INSERT INTO links VALUES('https://example.org/',1,'Kestrel facts','','They hover.','example.org',1);"
                 "INSERT INTO meta VALUES('last_sync','2026-12-01T10:00:00Z');");
        // Real sentence vectors as 32-bit floats, and the file of them that
        // those versions kept beside the index.
        for (const auto& [id, text] : {std::pair{"a", "Alpha: the spare keys are in the blue bowl"},
                                       std::pair{"b", "Beta: shopping list with eggs and milk"},
                                       std::pair{"c", "Gamma: the garden shed needs a new roof"}})
            old.query("INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,0,'en',?,?)",
                      {QString::fromLatin1(id), QString::fromLatin1(text),
                       NotesDB::encodeVector(Embedder::vector(QString::fromLatin1(text))->vector)});
        ASSERT_EQ(misaligned(old), 3);
        QFile vectors(tmp.path() + "/notes.vectors");
        ASSERT_TRUE(vectors.open(QIODevice::WriteOnly));
        vectors.write(QByteArray(4096, 'v'));
    }
    SQLite before(tmp.path() + "/notes.sqlite");
    QList<QVector<float>> oldVectors;
    for (const SQLRow& row : before.query("SELECT vec FROM chunks ORDER BY id"))
        oldVectors.append(NotesDB::decodeVector(sql::toBytes(row[0])));

    NotesDB db(tmp.path());
    SQLite check(db.path());
    EXPECT_EQ(misaligned(check), 0);
    EXPECT_EQ(sql::toInt(check.query("PRAGMA user_version")[0][0]), 3);
    EXPECT_FALSE(QFile::exists(tmp.path() + "/notes.vectors"));
    EXPECT_EQ(sql::toText(check.query("SELECT v FROM meta WHERE k='last_sync'")[0][0]), "2026-12-01T10:00:00Z");
    // Each text once (the full-text index reads the notes), each vector once.
    EXPECT_EQ(sql::toText(check.query("SELECT links FROM notes WHERE id='b'")[0][0]),
              "Linked page (example.org): Kestrel facts");
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM sqlite_schema WHERE name='notes_fts_content'")[0][0]), 0);
    EXPECT_TRUE(check.query("SELECT 1 FROM pragma_table_info('chunks') WHERE name='vec'").isEmpty());
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM code_slots")[0][0]), 3);
    EXPECT_EQ(sql::toText(check.query("SELECT links FROM notes_fts WHERE note_id='b'")[0][0]),
              "Linked page (example.org): Kestrel facts");
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM backups WHERE note_id='a'")[0][0]), 2);
    {
        std::lock_guard guard(db.lock);
        EXPECT_EQ(db.allNotes().size(), 3);
        EXPECT_EQ(db.notesByID({"a"}).value(0).tags, QStringList({"x"}));
        EXPECT_EQ(db.latestBackup("a"), QString("<div>two</div>"));
        EXPECT_EQ(LinkPageCache(db).summary("https://example.org/", 100),
                  QString("Linked page (example.org): Kestrel facts\nThey hover."));
        EXPECT_EQ(db.ftsSearch("kestrel", 10), QStringList({"b"}));
        EXPECT_EQ(db.ftsSearch("gamma", 10), QStringList({"c"}));
        // Writes after the migration touch their own note's row only.
        // The vectors are those the old rows held, to a few millionths, and
        // search finds by them.
        const QList<NotesDB::Chunk> chunks = db.allChunks();
        ASSERT_EQ(chunks.size(), oldVectors.size());
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            ASSERT_EQ(chunks[i].vec.size(), oldVectors[i].size());
            for (qsizetype d = 0; d < chunks[i].vec.size(); ++d)
                ASSERT_NEAR(chunks[i].vec[d], oldVectors[i][d], 2e-5f) << i << " " << d;
        }
        const QList<NotesDB::VectorHit> keys = db.vectorSearch("where did I leave the spare keys", 1);
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys[0].id, "a");
        EXPECT_EQ(keys[0].text, "Alpha: the spare keys are in the blue bowl");
        db.upsert(raw("b", "Beta two"), at(10), at(11), QString(), {});
        const NotesDB::StoredNote c = db.storedNotes().value("c");
        db.refile({{"c", c.modified, QString("Garden"), std::nullopt, c.changed}});
        db.deleteNotes({"a"});
        EXPECT_EQ(db.ftsSearch("beta", 10), QStringList({"b"}));
        EXPECT_EQ(db.ftsSearch("garden", 10), QStringList({"c"}));
        EXPECT_TRUE(db.ftsSearch("alpha", 10).isEmpty());
    }
    EXPECT_EQ(misaligned(check), 0);
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM notes_fts")[0][0]), 2);
    EXPECT_EQ(sql::toInt(check.query("SELECT count(*) FROM code_slots")[0][0]), 1) << "a's and b's went with them";
    // The full-text index agrees with the notes it reads.
    EXPECT_NO_THROW(check.exec("INSERT INTO notes_fts(notes_fts, rank) VALUES('integrity-check', 1)"));

    // A second opening finds the work done.
    NotesDB again(tmp.path());
    EXPECT_EQ(misaligned(check), 0);
}

// Each chunk's codes as its block holds them, by chunk.
const char* const kCodesByChunk =
    "SELECT s.id, b.lang, substr(b.data, (length(b.data) / (16 + b.stride)) * 16 + s.slot * b.stride + 1, b.stride) "
    "FROM code_slots s JOIN code_blocks b ON b.id = s.block ORDER BY s.id";

// A batch written in one transaction leaves the same rows as the notes
// written one at a time; a failure in it leaves none of them.
TEST(IndexPlans, ABatchWritesWhatSingleWritesWrite)
{
    test::TempDir one, many;
    NotesDB single(one.path()), batch(many.path());
    QList<NotesDB::NoteVersion> versions;
    for (int i = 0; i < 20; ++i) {
        const QList<NotesDB::EmbeddedChunk> chunks = {{"en", QStringLiteral("chunk %1").arg(i), {float(i), 1.0f}}};
        versions.append({raw(QStringLiteral("n%1").arg(i % 15), QStringLiteral("Title %1").arg(i)), at(i), at(i + 1),
                         QStringLiteral("links %1").arg(i), chunks});
    }
    {
        std::lock_guard a(single.lock), b(batch.lock);
        for (const NotesDB::NoteVersion& v : versions)
            single.upsert(v.note, v.created, v.modified, v.linkText, v.chunks);
        batch.upsertAll(versions);
    }
    SQLite x(single.path()), y(batch.path());
    // Every column but the tag each write draws at random.
    const char* const notes =
        "SELECT rowid, id, title, body, folder, created, modified, folder_id, links, written FROM notes ORDER BY rowid";
    for (const char* q :
         {notes, "SELECT rowid, * FROM notes_fts ORDER BY rowid", "SELECT * FROM chunks ORDER BY id", kCodesByChunk})
        EXPECT_EQ(x.query(q), y.query(q)) << q;

    QList<NotesDB::NoteVersion> failing = {versions[0], versions[1]};
    SQLite(batch.path())
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON chunks WHEN NEW.text = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    failing[1].chunks[0].text = QStringLiteral("boom");
    failing[0].note.title = QStringLiteral("Changed");
    {
        std::lock_guard guard(batch.lock);
        EXPECT_ANY_THROW(batch.upsertAll(failing));
    }
    EXPECT_EQ(x.query(notes), y.query(notes));
}

TEST(IndexPlans, NotesAreFoundByIdOrTheEndOfTheirId)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    std::lock_guard guard(db.lock);
    db.upsert(raw("x-coredata://S/ICNote/p1", "One"), at(1), at(10), QString(), {});
    db.upsert(raw("x-coredata://T/ICNote/p1", "One again"), at(1), at(20), QString(), {});
    db.upsert(raw("x-coredata://S/ICNote/p12", "Twelve"), at(1), at(30), QString(), {});
    db.upsert(raw("plain", "No slashes"), at(1), at(40), QString(), {});
    db.setTags("x-coredata://S/ICNote/p12", {"b", "a"});
    const auto ids = [&](const QString& text) {
        QStringList out;
        for (const Note& n : db.notesByIDOrEnding(text))
            out << n.id;
        return out;
    };
    EXPECT_EQ(ids("p1"), QStringList({"x-coredata://T/ICNote/p1", "x-coredata://S/ICNote/p1"})); // newest first
    EXPECT_EQ(ids("S/ICNote/p1"), QStringList({"x-coredata://S/ICNote/p1"}));
    EXPECT_EQ(ids("x-coredata://S/ICNote/p12"), QStringList({"x-coredata://S/ICNote/p12"}));
    EXPECT_EQ(ids("plain"), QStringList({"plain"}));
    EXPECT_TRUE(ids("2").isEmpty());
    EXPECT_TRUE(ids("ICNote").isEmpty());
    EXPECT_EQ(db.notesByIDOrEnding("p12").value(0).tags, QStringList({"a", "b"}));
    EXPECT_EQ(db.notesByID({"plain", "nope", "x-coredata://S/ICNote/p1"}).size(), 2);

    // The lookup by ending uses its index.
    SQLite sql(db.path());
    const QList<SQLRow> plan = sql.query("EXPLAIN QUERY PLAN SELECT id FROM notes WHERE "
                                         "substr(id, length(rtrim(id, replace(id, '/', ''))) + 1)=?");
    EXPECT_TRUE(sql::toText(plan.value(0).value(3)).contains("notes_id_ending"));
}

} // namespace
