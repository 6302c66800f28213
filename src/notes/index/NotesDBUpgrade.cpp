// Bringing an index made by an older version up to date: the rows' stamps,
// the names searched as titles, the notes' heads, every text and vector
// stored once, the codes in blocks.
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexBodies.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/NotesDB.h"
#include "notes/index/NotesDBInternal.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace kestrin {
using namespace IndexFormat;
using notesdb::userVersion;

void NotesDB::addRowStamps()
{
    // Any version may lack them: they came after the last version change.
    // An older build writing the file leaves them as they were; its writes
    // still show in the modified time.
    static const char* const columns[][2] = {{"changed", "INTEGER DEFAULT 0"},  {"written", "REAL"},
                                             {"file", "TEXT DEFAULT ''"},       {"file_key", "TEXT DEFAULT ''"},
                                             {"title_key", "TEXT DEFAULT ''"},  {"aliases", "TEXT DEFAULT ''"},
                                             {"description", "TEXT DEFAULT ''"}};
    try {
        for (const auto& c : columns) {
            if (sql->hasColumn("notes", c[0]))
                continue;
            // The names are filled in by a sync that reads every note: the
            // host's token goes with the column's absence.
            if (std::strcmp(c[0], "file") == 0 || std::strcmp(c[0], "aliases") == 0)
                sql->query(QStringLiteral("DELETE FROM meta WHERE k=?"), {QLatin1String(kNotesTokenKey)});
            try {
                sql->exec(
                    QStringLiteral("ALTER TABLE notes ADD COLUMN %1 %2").arg(QLatin1String(c[0]), QLatin1String(c[1])));
            } catch (const DBError&) {
                // The other program may have added it meanwhile.
                if (!sql->hasColumn("notes", c[0]))
                    throw;
            }
        }
        sql->execUTF8(kNameIndexes);
        searchNames();
    } catch (const DBError& e) {
        // A file that can't take them (damaged, read-only) opens as it is:
        // its first write or read names the trouble.
        if (!sql::isDamage(e.sqliteCode()))
            qWarning().noquote() << "index: couldn't add the change and name columns to" << path_ << ":" << e.message();
    }
}

void NotesDB::searchNames()
{
    // Only where the full-text index reads the notes (version 2 on): an index
    // that keeps rows of its own is left as it is.
    const auto made = [this](const char* name) {
        const QList<SQLRow> rows =
            sql->query(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"), {QLatin1String(name)});
        return rows.isEmpty() ? QString() : sql::toText(rows.front().value(0));
    };
    if (made("notes_text").isEmpty() || made("notes_fts_changed").contains(QLatin1String("description")))
        return;
    Transaction transaction(*sql);
    if (!made("notes_fts_changed").contains(QLatin1String("description")))
        sql->execUTF8(kNamedText);
    transaction.commit();
}

void NotesDB::addNoteHeads()
{
    static const QString parts = QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE name IN ('note_units', 'note_units_added', 'note_units_changed', "
        "'note_units_removed', 'notes_heads')");
    const auto complete = [this] { return sql::toInt(sql->query(parts).value(0).value(0)) == 5; };
    try {
        if (complete()) {
            heads = true;
            return;
        }
        Transaction transaction(*sql);
        const bool counting = !complete();
        if (counting) {
            // Sizes kept while a trigger was missing may be stale: all are counted again.
            sql->execUTF8(kNoteHeads);
            sql->exec(QStringLiteral("DELETE FROM note_units"));
            SQLite::Statement keep(*sql,
                                   QStringLiteral("INSERT INTO note_units(note, id_hash, units) VALUES(?, ?, ?)"));
            sql->forEachRow(QStringLiteral("SELECT rowid, id, body FROM notes"), [&keep](const SQLRowView& row) {
                const std::int64_t units = row.isNull(2) ? -1 : NoteBody::storedSize(row.bytes(2));
                keep.forEachRow({row.integer(0), std::int64_t(factsHash(row.text(1))), units},
                                [](const SQLRowView&) {});
            });
        }
        transaction.commit();
        heads = true;
        // A row for every note went to the log: into the file with them now,
        // or each program opening the index reads the whole log back until
        // the next checkpoint (the tool's runs don't make one as they close).
        if (counting) {
            try {
                sql->execUTF8("PRAGMA wal_checkpoint(TRUNCATE)");
            } catch (const DBError&) {
                // Another program's reads hold the log: a later checkpoint takes it.
            }
        }
    } catch (const DBError& e) {
        // A file that can't take them (damaged, read-only) lists its notes
        // by reading every body, as before.
        if (!sql::isDamage(e.sqliteCode()))
            qWarning().noquote() << "index: couldn't add the notes' heads to" << path_ << ":" << e.message();
    }
}

namespace {

// Within the caller's transaction: an index of any older version to
// version 2, every note, backup, tag, cached link and meta key kept.
void upgradeToStoredOnce(SQLite& sql)
{
    // Each note's link text from the old full-text rows (the newest row of
    // a note wins, as a search found it), then the index made over the notes.
    if (!sql.hasColumn("notes", "links"))
        sql.exec(QStringLiteral("ALTER TABLE notes ADD COLUMN links TEXT DEFAULT ''"));
    sql.exec(
        QStringLiteral("CREATE TEMP TABLE fts_links(note_id TEXT PRIMARY KEY, links TEXT);\n"
                       "INSERT OR REPLACE INTO temp.fts_links SELECT note_id, links FROM notes_fts "
                       "WHERE coalesce(links, '') <> '' ORDER BY rowid;\n"
                       "UPDATE notes SET links = (SELECT l.links FROM temp.fts_links l WHERE l.note_id = notes.id) "
                       "WHERE id IN (SELECT note_id FROM temp.fts_links);\n"
                       "DROP TABLE temp.fts_links;\n"
                       "DROP TABLE notes_fts;"));
    sql.exec(QString::fromLatin1(kNotesText));
    sql.exec(QStringLiteral("INSERT INTO notes_fts(notes_fts) VALUES('rebuild')"));

    // Every vector as codes and detail, under its chunk's row number.
    sql.exec(QStringLiteral("DROP TABLE IF EXISTS chunk_codes; DROP TABLE IF EXISTS old_chunks;"
                            "ALTER TABLE chunks RENAME TO old_chunks;"));
    sql.exec(QString::fromLatin1(kChunksTable));
    sql.exec(QString::fromLatin1(kChunkCodesRows));
    const bool hadVectors = sql.hasColumn("old_chunks", "vec");
    sql.forEachRow(hadVectors ? QStringLiteral("SELECT id, note_id, idx, lang, text, vec FROM old_chunks ORDER BY id")
                              : QStringLiteral("SELECT id, note_id, idx, lang, text, NULL FROM old_chunks ORDER BY id"),
                   [&sql](const SQLRowView& row) {
                       const QVector<float> v = NotesDB::decodeVector(row.bytes(5).toByteArray());
                       const VectorBlock::Stored stored = VectorBlock::store(v.constData(), std::size_t(v.size()));
                       const std::int64_t id = row.integer(0);
                       const QString note = row.text(1);
                       const QString lang = row.text(3);
                       sql.query(
                           QStringLiteral("INSERT INTO chunks(id,note_id,idx,lang,text,detail) VALUES(?,?,?,?,?,?)"),
                           {id, note, row.integer(2), lang, row.text(4), stored.detail});
                       sql.query(QStringLiteral("INSERT INTO chunk_codes(id,note_id,lang,codes) VALUES(?,?,?,?)"),
                                 {id, note, lang, stored.codes});
                   });
    sql.exec(QStringLiteral("DROP TABLE old_chunks;"));
    sql.exec(QStringLiteral("PRAGMA user_version=%1").arg(kStoredOnce));
}

// Within the caller's transaction: an index of version 2 to version 3, the
// codes moved from their rows into blocks, in the rows' order, a few
// thousand rows at a time. Codes whose chunk is gone are left behind.
void upgradeToCodeBlocks(SQLite& sql)
{
    sql.exec(QString::fromLatin1(kCodeTables));
    sql.exec(QStringLiteral("DROP TRIGGER IF EXISTS chunks_removed;"));
    constexpr std::size_t kPerStep = 8192;
    std::vector<CodeBlocks::Added> step;
    step.reserve(kPerStep);
    sql.forEachRow(QStringLiteral("SELECT v.id, v.note_id, v.lang, v.codes FROM chunk_codes v "
                                  "WHERE EXISTS (SELECT 1 FROM chunks c WHERE c.id = v.id) ORDER BY v.id"),
                   [&](const SQLRowView& row) {
                       step.push_back({row.integer(0), row.bytes(1).toByteArray(), row.bytes(2).toByteArray(),
                                       row.bytes(3).toByteArray()});
                       if (step.size() == kPerStep) {
                           CodeBlocks::settle(sql, step);
                           step.clear();
                       }
                   });
    CodeBlocks::settle(sql, step);
    sql.exec(QStringLiteral("DROP TABLE chunk_codes;"));
    sql.exec(QString::fromLatin1(kChunkTriggers));
    // Any kept codes were made from the old rows.
    sql.exec(QStringLiteral(KESTRIN_COUNT_CHUNK_CHANGE));
    sql.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCodeBlocks));
}

} // namespace

void NotesDB::storeOnce()
{
    try {
        if (userVersion(*sql) >= kCodeBlocks)
            return;
        // The other program may be opening the same file: one of them migrates.
        Transaction transaction(*sql);
        bool upgraded = false;
        if (userVersion(*sql) < kStoredOnce)
            upgradeToStoredOnce(*sql);
        if (userVersion(*sql) < kCodeBlocks) {
            upgradeToCodeBlocks(*sql);
            upgraded = true;
        }
        transaction.commit();
        if (!upgraded)
            return;
    } catch (const DBError& e) {
        // A damaged file still opens (its first read names the damage);
        // any other failure leaves an index this program can't use.
        if (sql::isDamage(e.sqliteCode()))
            return;
        throw DBError(QStringLiteral("Couldn't bring the index up to date: %1").arg(e.message()), e.sqliteCode());
    }
    // The file of vectors older versions kept beside the index, and the
    // space the old rows took.
    QFile::remove(QFileInfo(path_).dir().filePath(QStringLiteral("notes.vectors")));
    // Written anew in large pages (see SQLite), which a file in WAL mode
    // can't change to: only while no other program has it open.
    try {
        sql->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        try {
            sql->exec(QStringLiteral("PRAGMA page_size=16384; PRAGMA auto_vacuum=INCREMENTAL; VACUUM;"));
        } catch (const DBError&) {
            // Best effort: without compacting the migrated index the file is larger, never wrong.
        }
        sql->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    } catch (const DBError&) {
        // Another program has the file open: the space is freed in place,
        // or else reused as notes change.
        try {
            sql->exec(QStringLiteral("PRAGMA auto_vacuum=INCREMENTAL; VACUUM;"));
        } catch (const DBError&) {
            // Best effort: without compacting the index the file is larger, never wrong.
        }
    }
}

} // namespace kestrin
