// The index: schema, opening and migrations, and every read and write except
// the searches. Each write that must be all-or-nothing (upsert) runs in its own
// short transaction, so the other program sharing the file never waits long.
#include "notes/index/NotesDB.h"

#include "base/DataDir.h"
#include "text/Dates.h"
#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "notes/NoteNames.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexBodies.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {
using text::isHorizontalSpace;
using text::trimHorizontal;

namespace {

using namespace IndexFormat;

// The statements run once per note written or removed.
const char* const kNoteStamp = "SELECT modified, changed, written FROM notes WHERE id=?";
// A note reported without its file (the reply of a host that doesn't say)
// keeps the file its row knows.
const char* const kUpsertNote =
    "INSERT INTO notes(id,title,body,folder,created,modified,folder_id,links,changed,written,file,file_key,title_key,"
    "aliases,description) "
    "VALUES(?,?,?,?,?,?,?,?,random(),?,?,?,?,?,?) "
    "ON CONFLICT(id) DO UPDATE SET title=excluded.title, body=excluded.body, folder=excluded.folder, "
    "created=excluded.created, modified=excluded.modified, folder_id=excluded.folder_id, links=excluded.links, "
    "changed=excluded.changed, written=excluded.written, title_key=excluded.title_key, "
    "aliases=excluded.aliases, description=excluded.description, "
    "file=iif(excluded.file='', notes.file, excluded.file), "
    "file_key=iif(excluded.file='', notes.file_key, excluded.file_key)";
// A written body's size, counted from the text as stored (see kNoteHeads).
const char* const kKeepUnits =
    "INSERT OR REPLACE INTO note_units(note, id_hash, units) SELECT rowid, ?, ? FROM notes WHERE id=?";
const char* const kDeleteChunks = "DELETE FROM chunks WHERE note_id=?";
const char* const kInsertChunk = "INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES(?,?,?,?,?) RETURNING id";
// A sync's folder fixes, on a row still as the sync found it (see unchangedSince).
const char* const kRefileId =
    "UPDATE notes SET folder_id=? WHERE id=? AND abs(modified - ?) < 1e-6 AND coalesce(changed, 0) = ?";
const char* const kRefileName =
    "UPDATE notes SET folder=? WHERE id=? AND abs(modified - ?) < 1e-6 AND coalesce(changed, 0) = ?";
const char* const kRefileFile = "UPDATE notes SET file=?, file_key=? WHERE id=? AND abs(modified - ?) < 1e-6 AND "
                                "coalesce(changed, 0) = ?";
const char* const kRefileTitleKey =
    "UPDATE notes SET title_key=? WHERE id=? AND abs(modified - ?) < 1e-6 AND coalesce(changed, 0) = ?";

double nowSeconds() { return text::toEpochSeconds(QDateTime::currentDateTimeUtc()); }

// The whole text as a finite decimal number, or nothing.
std::optional<double> parseSeconds(const QString& text)
{
    QByteArray b = text.toLatin1();
    if (text.isEmpty() || b.size() != text.size())
        return std::nullopt;
    const char* first = b.constData();
    const char* last = first + b.size();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The index holds every note's text: it is the owner's alone, whatever the
// folder's permissions. SQLite gives its -wal and -shm files the mode of the
// database file, so creating that one 0600 covers all three; an index made
// readable to others by an older build is closed up too.
void keepPrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = native + suffix;
        struct stat st {};
        if (::stat(file.constData(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::getuid())
            ::chmod(file.constData(), st.st_mode & 0700);
    }
}

// Shortest decimal text that reads back as the same double.
QString formatSeconds(double seconds) { return QString::number(seconds, 'f', QLocale::FloatingPointShortest); }

} // namespace

namespace {

int userVersion(SQLite& sql)
{
    const QList<SQLRow> rows = sql.query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : int(sql::toInt(rows.front().value(0)));
}

// Adds what older indexes lack (a column, the text table's new columns).
void migrate(SQLite& index)
{
    const auto columnsOf = [&index](const QString& table) {
        QSet<QString> columns;
        for (const SQLRow& row : index.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            columns.insert(sql::toText(row.value(1)));
        return columns;
    };
    // Indexes from before folder ids get the column.
    if (!columnsOf(QStringLiteral("notes")).contains(QStringLiteral("folder_id"))) {
        try {
            index.exec(QStringLiteral("ALTER TABLE notes ADD COLUMN folder_id TEXT DEFAULT ''"));
        } catch (const DBError&) {
            // The other program may have added it meanwhile.
            if (!columnsOf(QStringLiteral("notes")).contains(QStringLiteral("folder_id")))
                throw;
        }
    }
    // Indexes from before the folder and links columns get a new text table;
    // until then the old one keeps answering searches.
    const QSet<QString> ftsColumns = columnsOf(QStringLiteral("notes_fts"));
    if (!ftsColumns.contains(QStringLiteral("folder")) || !ftsColumns.contains(QStringLiteral("links")))
        index.exec(QString::fromLatin1(kRebuildFTS));
}

} // namespace

namespace {

// A file with nothing in it yet gets the current layout at once, so only an
// older file is ever migrated. Whether it did (another program may have
// made the file meanwhile: then it says what that program left).
bool createLayout(SQLite& sql)
{
    const auto empty = [&sql] { return sql.query(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")).isEmpty(); };
    if (!empty())
        return false;
    Transaction transaction(sql);
    if (empty()) {
        sql.exec(QStringLiteral(KESTRIN_NOTES_TABLE KESTRIN_SMALL_TABLES));
        sql.exec(QString::fromLatin1(kNotesText));
        sql.exec(QString::fromLatin1(kChunksTable));
        sql.exec(QString::fromLatin1(kCodeTables));
        sql.exec(QString::fromLatin1(kChunkTriggers));
        sql.execUTF8(kIDEndingIndex);
        sql.execUTF8(kNameIndexes);
        sql.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCodeBlocks));
    }
    transaction.commit();
    return userVersion(sql) >= kCodeBlocks;
}

const QString kWriterVersion = QStringLiteral("writer_version");

// Whether dotted version `a` is newer than `b`, part by part as numbers.
bool isNewer(const QString& a, const QString& b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qlonglong p = i < x.size() ? x[i].toLongLong() : 0;
        const qlonglong q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p > q;
    }
    return false;
}

// The newest Kestrin version that wrote the index, kept in its meta table;
// none for a file that has none or can't be read yet (new, damaged).
std::optional<QString> writerVersion(SQLite& sql)
{
    try {
        const QList<SQLRow> rows = sql.query(QStringLiteral("SELECT v FROM meta WHERE k=?"), {kWriterVersion});
        if (!rows.isEmpty())
            return sql::toText(rows.front().value(0));
    } catch (const DBError&) {
        // No meta table yet, or a file the rest of the opening names as damaged.
    }
    return std::nullopt;
}

} // namespace

NotesDB::NotesDB()
{
    std::lock_guard guard(lock); // open's writes go through the methods that assert it
    open(DataDir::url());
}

NotesDB::NotesDB(const QString& folder)
{
    std::lock_guard guard(lock);
    open(folder);
}

NotesDB::~NotesDB() = default;

void NotesDB::open(const QString& folder)
{
    // The index is private: its folder is created owner-only.
    if (!DataDir::makeOwnerOnlyPath(folder))
        throw DBError(QStringLiteral("Cannot create the data folder %1.").arg(QDir::toNativeSeparators(folder)));
    path_ = QDir(folder).filePath(QStringLiteral("notes.sqlite"));
    keepPrivate(path_);
    bool current = false;
    std::optional<QString> writer;
    try {
        sql = std::make_unique<SQLite>(path_);
        // An older Kestrin refuses before it changes anything.
        writer = writerVersion(*sql);
        if (writer && isNewer(*writer, QStringLiteral(KESTRIN_VERSION)))
            throw IndexTooNew(*writer);
        // A layout this program doesn't know was made by a newer one, whatever
        // the file says of its writer (an older build may have written last).
        const int layout = userVersion(*sql);
        if (layout > kCodeBlocks)
            throw IndexTooNew(QStringLiteral("index layout %1").arg(layout));
        current = layout >= kCodeBlocks || createLayout(*sql);
        if (!current)
            sql->exec(QString::fromLatin1(kSchema));
    } catch (const DBError& e) {
        if (sql::isDamage(e.sqliteCode()))
            throw IndexDamaged(path_);
        throw;
    }

    // What older indexes lack (an index of the current version has it all:
    // it was brought up to date before its version was set). A file too
    // damaged to read its own schema still opens: the first read names the
    // damage (IndexDamaged), and a sync sets the file aside.
    try {
        if (!current)
            migrate(*sql);
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            qWarning().noquote() << "index: couldn't bring" << path_ << "up to date:" << e.message();
    }

    try {
        sql->execUTF8(kIDEndingIndex);
    } catch (const DBError&) {
        // Lookups by id ending then read the table; nothing else changes.
    }
    // An index of the current version is stored once already.
    if (!current)
        storeOnce();
    addRowStamps();
    addNoteHeads();
    sql->countWrites("notes");
    if (writer != QStringLiteral(KESTRIN_VERSION))
        setMeta(kWriterVersion, QStringLiteral(KESTRIN_VERSION));
    forgetChunks();
}

void NotesDB::keepLogAtClose()
{
    lock.assertHeld();
    sql->keepLogAtClose();
}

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

void NotesDB::forgetChunks()
{
    index.reset();
    vectors.reset();
    vectorsCount.reset();
}

// --- notes ---------------------------------------------------------------------

namespace {

const char* const kNoteColumns = "SELECT id,title,body,folder,created,modified,folder_id FROM notes ";

// One row of kNoteColumns as a note, with the given tags.
Note noteFromRow(const SQLRow& row, const QStringList& tags)
{
    const auto seconds = [&](int column) {
        const SQLValue& v = row.value(column);
        return text::fromEpochSeconds(std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0);
    };
    return Note{sql::toText(row.value(0)),
                sql::toText(row.value(1)),
                sql::toText(row.value(2)),
                sql::toText(row.value(3)),
                sql::toText(row.value(6)),
                seconds(4),
                seconds(5),
                tags};
}

// The rows of `select` ("SELECT <kNoteColumns' columns> FROM notes ") for
// these ids, newest first; a few hundred ids per statement, well within
// SQLite's limit on parameters.
QList<SQLRow> rowsByID(SQLite& sql, const QString& select, const QStringList& ids)
{
    constexpr qsizetype kPerStatement = 500;
    QList<SQLRow> rows;
    for (qsizetype from = 0; from < ids.size(); from += kPerStatement) {
        const QStringList part = ids.mid(from, kPerStatement);
        QList<SQLValue> args;
        args.reserve(part.size());
        for (const QString& id : part)
            args.append(id);
        const QStringList marks(part.size(), QStringLiteral("?"));
        rows += sql.query(select + QStringLiteral("WHERE id IN (") + marks.join(u',')
                              + QStringLiteral(") ORDER BY modified DESC"),
                          args);
    }
    if (ids.size() > kPerStatement)
        std::stable_sort(rows.begin(), rows.end(), [](const SQLRow& a, const SQLRow& b) {
            return sql::toDouble(a.value(5), 0) > sql::toDouble(b.value(5), 0);
        });
    return rows;
}

// Each body's size as the index keeps it, by the note's row, looked up
// once a note in the heads' order, which is not the rows'.
class BodySizes {
public:
    struct Size {
        std::int64_t row;
        quint64 idHash;
        qsizetype units;
    };

    explicit BodySizes(SQLite& sql)
    {
        // In the order of the table's key, the note's row.
        sql.forEachRow(QStringLiteral("SELECT note, id_hash, units FROM note_units ORDER BY note"),
                       [&](const SQLRowView& row) {
                           sizes_.push_back({row.integer(0), quint64(row.integer(1)), row.integer(2)});
                       });
        places_ = RowPlaces::of(sizes_, [](const Size& size) { return size.row; });
    }

    std::size_t count() const { return sizes_.size(); }

    const Size* of(std::int64_t row) const
    {
        if (places_) {
            const quint32 at = places_->find(row);
            return at == RowPlaces::kNone ? nullptr : &sizes_[at];
        }
        const auto it = std::lower_bound(sizes_.cbegin(), sizes_.cend(), row,
                                         [](const Size& size, std::int64_t r) { return size.row < r; });
        return it != sizes_.cend() && it->row == row ? &*it : nullptr;
    }

private:
    std::vector<Size> sizes_; // by row
    std::optional<RowPlaces> places_;
};

} // namespace

QList<Note> NotesDB::allNotes(Bodies bodies)
{
    lock.assertHeld();
    if (bodies == Bodies::inIndex && !bodies_)
        bodies_ = std::make_shared<IndexBodies>(path_);
    QHash<QString, QStringList> tags;
    try {
        sql->forEachRow(QStringLiteral("SELECT note_id, tag FROM note_tags ORDER BY tag"),
                        [&](const SQLRowView& row) { tags[row.text(0)].append(row.text(1)); });
    } catch (const DBError&) {
        // Best effort (the caller's work stands): without tags, the notes still read.
    }

    // Read as stored and put in order here: sorting in SQLite would copy
    // every body through its sorter first. Ties stay in the table's order
    // (by rowid), as SQLite's sorter leaves them. The keys are sorted, and
    // the notes then moved to their places within the one list: a second
    // list of a large library's notes is megabytes of memory met for the
    // first time, a page fault every 4 KiB.
    struct Key {
        double modified;
        std::int64_t row;
        std::size_t at;
    };
    QList<Note> notes;
    std::vector<Key> keys;
    // A library has a handful of folders: each name is held once, not once per note.
    QSet<QString> folders;
    const auto shared = [&folders](QString s) { return s.isEmpty() ? s : *folders.insert(std::move(s)); };
    // As query() reads a column: NULs kept, empty text not null.
    const auto bytesOf = [](const SQLRowView& row, int column) -> std::optional<QByteArrayView> {
        if (row.isNull(column))
            return std::nullopt;
        const QByteArrayView stored = row.bytes(column);
        return stored.isNull() ? QByteArrayView("", 0) : stored;
    };
    const auto textOf = [&bytesOf](const SQLRowView& row, int column) {
        const std::optional<QByteArrayView> stored = bytesOf(row, column);
        if (!stored)
            return QString();
        // Decoding sets aside a unit per byte: text beyond ASCII
        // (accents, CJK) would keep up to three times its size.
        QString decoded = QString::fromUtf8(*stored);
        if (decoded.capacity() - decoded.size() > 8)
            decoded.squeeze();
        return decoded;
    };
    // A folder's name and id as the row before had them are taken again
    // without decoding or looking them up: rows come in the order of their
    // ids, which often keeps a folder's notes together.
    struct Last {
        bool known = false;
        bool null = false;
        QByteArray stored; // its buffer reused from row to row
        QString text;
    };
    Last lastFolder, lastFolderId;
    const auto sharedTextOf = [&](const SQLRowView& row, int column, Last& last) {
        const std::optional<QByteArrayView> stored = bytesOf(row, column);
        if (last.known && last.null == !stored && (!stored || *stored == QByteArrayView(last.stored)))
            return last.text;
        last.known = true;
        last.null = !stored;
        if (stored) {
            last.stored.resize(stored->size());
            if (!stored->isEmpty())
                std::memcpy(last.stored.data(), stored->data(), std::size_t(stored->size()));
        }
        last.text = shared(textOf(row, column));
        return last.text;
    };
    // A note from its head (id, title, folder, created, modified,
    // folder_id, rowid from column `first` on) and its body.
    const auto add = [&](const SQLRowView& row, int first, QString id, const auto& bodyOf) {
        const auto seconds = [&row](int column) { return row.isNull(column) ? 0.0 : row.real(column); };
        const double modified = seconds(first + 3);
        const std::int64_t rowid = row.integer(first + 5);
        QStringList noteTags = tags.value(id);
        NoteBody body = bodyOf(rowid, id);
        keys.push_back({row.isNull(first + 3) ? -std::numeric_limits<double>::infinity() : modified, rowid,
                        std::size_t(notes.size())});
        notes.append(Note{std::move(id), textOf(row, first), std::move(body), sharedTextOf(row, first + 1, lastFolder),
                          sharedTextOf(row, first + 4, lastFolderId), text::fromEpochSeconds(seconds(first + 2)),
                          text::fromEpochSeconds(modified), std::move(noteTags)});
    };
    const auto bodyIn = [&](const SQLRowView& row, std::int64_t rowid, const QString& id) {
        // The body stays as stored, in UTF-8: half the memory of decoding
        // it; or in the index, read again when asked for.
        const std::optional<QByteArrayView> stored = bytesOf(row, 1);
        return bodies == Bodies::inIndex ? NoteBody::inIndex(bodies_, rowid, id, stored)
               : stored                  ? NoteBody::fromUtf8(*stored)
                                         : NoteBody();
    };
    bool listed = false;
    if (bodies == Bodies::inIndex && heads) {
        try {
            // The heads without the bodies, and each body's size kept beside
            // them: a body is read only for a row without one.
            const BodySizes sizes(*sql);
            // A size is kept for about every note: room for them all at once,
            // not grown (and copied) a doubling at a time.
            notes.reserve(qsizetype(sizes.count()));
            keys.reserve(sizes.count());
            // The rows as this list finds them, for Discover's facts (see
            // listedRows): the heads' triggers have every write to the table
            // counted, a delete of every row included.
            std::optional<ListedRows> rows;
            if (!factsRead)
                if (const std::optional<std::int64_t> version = dataVersion()) {
                    rows.emplace();
                    rows->rows.reserve(sizes.count());
                    rows->dataVersion = *version;
                    rows->writes = sql->writesCounted();
                }
            std::optional<SQLite::Statement> bodyOfRow;
            const auto bodyOf = [&](std::int64_t rowid, const QString& id) {
                const BodySizes::Size* kept = sizes.of(rowid);
                const quint64 idHash = factsHash(id);
                if (rows)
                    rows->rows.push_back({rowid, idHash, id});
                if (kept && kept->idHash == idHash)
                    return NoteBody::inIndexOfSize(bodies_, rowid, id, kept->units);
                if (!bodyOfRow)
                    bodyOfRow.emplace(*sql, QStringLiteral("SELECT body FROM notes WHERE rowid=?"));
                NoteBody body;
                bodyOfRow->forEachRow({rowid}, [&](const SQLRowView& row) {
                    body = NoteBody::inIndex(bodies_, rowid, id, bytesOf(row, 0));
                });
                return body;
            };
            sql->forEachRow(QStringLiteral("SELECT id,title,folder,created,modified,folder_id,rowid FROM notes "
                                           "INDEXED BY notes_heads"),
                            [&](const SQLRowView& row) { add(row, 1, textOf(row, 0), bodyOf); });
            listed = true;
            // Rows far more spread than the notes are left to the join.
            if (rows)
                if (std::optional<RowPlaces> places =
                        RowPlaces::of(rows->rows, [](const ListedRow& r) { return r.row; })) {
                    rows->places = std::move(*places);
                    listedRows = std::move(rows);
                }
        } catch (const DBError&) {
            // The heads went since the index was opened (another program
            // removed them): the notes are read with their bodies.
            notes.clear();
            keys.clear();
        }
    }
    try {
        if (!listed)
            sql->forEachRow(QStringLiteral("SELECT id,body,title,folder,created,modified,folder_id,rowid FROM notes"),
                            [&](const SQLRowView& row) {
                                add(row, 2, textOf(row, 0),
                                    [&](std::int64_t rowid, const QString& id) { return bodyIn(row, rowid, id); });
                            });
    } catch (const DBError&) {
        return {};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.row < b.row;
    });
    // Place i takes the note read at keys[i].at: each cycle of that
    // permutation is followed once, a note held aside at its start.
    constexpr std::size_t placed = std::numeric_limits<std::size_t>::max();
    Note* const at = notes.data();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].at == placed)
            continue;
        Note first = std::move(at[i]);
        for (std::size_t j = i;;) {
            const std::size_t from = std::exchange(keys[j].at, placed);
            if (from == i) {
                at[j] = std::move(first);
                break;
            }
            at[j] = std::move(at[from]);
            j = from;
        }
    }
    return notes;
}

QList<Note> NotesDB::notesFromRows(const QList<SQLRow>& rows)
{
    QList<Note> notes;
    notes.reserve(rows.size());
    // One statement for every note's tags, prepared once.
    std::optional<SQLite::Statement> tagsOf;
    bool tagsReadable = true;
    for (const SQLRow& row : rows) {
        QStringList tags;
        try {
            if (!tagsOf && tagsReadable)
                tagsOf.emplace(*sql, QStringLiteral("SELECT tag FROM note_tags WHERE note_id=? ORDER BY tag"));
            if (tagsOf)
                tagsOf->forEachRow({row.value(0)},
                                   [&](const SQLRowView& t) { tags.append(QString::fromUtf8(t.bytes(0))); });
        } catch (const DBError&) {
            // Best effort (the caller's work stands): without tags, the note still reads.
            tagsReadable = tagsOf.has_value();
            tags.clear();
        }
        notes.append(noteFromRow(row, tags));
    }
    return notes;
}

QList<Note> NotesDB::notesByID(const QStringList& ids)
{
    lock.assertHeld();
    QList<SQLRow> rows;
    try {
        rows = rowsByID(*sql, QString::fromLatin1(kNoteColumns), ids);
    } catch (const DBError&) {
        return {};
    }
    return notesFromRows(rows);
}

QList<Note> NotesDB::noteHeadsByID(const QStringList& ids)
{
    lock.assertHeld();
    QList<SQLRow> rows;
    try {
        // The columns of kNoteColumns, the body's left empty.
        rows =
            rowsByID(*sql, QStringLiteral("SELECT id,title,NULL,folder,created,modified,folder_id FROM notes "), ids);
    } catch (const DBError&) {
        return {};
    }
    QList<Note> notes;
    notes.reserve(rows.size());
    for (const SQLRow& row : rows)
        notes.append(noteFromRow(row, {}));
    return notes;
}

QList<Note> NotesDB::notesByIDOrEnding(const QString& text)
{
    lock.assertHeld();
    // The id's last piece equals the text's last piece: found by the index,
    // then held to the whole ending.
    const QString ending = text.mid(text.lastIndexOf(u'/') + 1);
    QList<SQLRow> rows;
    try {
        rows = sql->query(QString::fromLatin1(kNoteColumns)
                              + QStringLiteral("WHERE id=? OR " KESTRIN_ID_ENDING "=? ORDER BY modified DESC"),
                          {text, ending});
    } catch (const DBError&) {
        return {};
    }
    const QString tail = u'/' + text;
    rows.removeIf([&](const SQLRow& row) {
        const QString id = sql::toText(row.value(0));
        return id != text && !id.endsWith(tail);
    });
    return notesFromRows(rows);
}

QList<QPair<QString, QString>> NotesDB::titles()
{
    lock.assertHeld();
    QList<QPair<QString, QString>> out;
    try {
        // id and title come first in a row: the long bodies are never read.
        sql->forEachRow(QStringLiteral("SELECT id, title FROM notes"), [&](const SQLRowView& row) {
            out.append({row.text(0), row.text(1)});
        });
    } catch (const DBError&) {
        return {};
    }
    return out;
}

QStringList NotesDB::idsTitled(const QString& text)
{
    lock.assertHeld();
    const QString key = NoteNames::titleKey(text);
    if (key.isEmpty())
        return {};
    QStringList out;
    try {
        sql->forEachRow(QStringLiteral("SELECT id FROM notes WHERE title_key=?"), {key},
                        [&](const SQLRowView& row) { out.append(row.text(0)); });
    } catch (const DBError&) {
        return {};
    }
    // Or one of its aliases: the notes whose full-text title holds the words
    // as a phrase, each alias compared whole.
    QString phrase = text;
    phrase.replace(u'"', QStringLiteral("\"\""));
    try {
        sql->forEachRow(QStringLiteral("SELECT id, aliases FROM notes WHERE aliases <> '' AND rowid IN "
                                       "(SELECT rowid FROM notes_fts WHERE notes_fts MATCH ? LIMIT 200)"),
                        {QStringLiteral("title : \"") + phrase + u'"'}, [&](const SQLRowView& row) {
                            const QString id = row.text(0);
                            if (out.contains(id))
                                return;
                            for (const QString& alias : row.text(1).split(u'\n'))
                                if (NoteNames::titleKey(alias) == key) {
                                    out.append(id);
                                    return;
                                }
                        });
    } catch (const DBError&) {
        // An index without aliases, or one whose text index keeps rows of its own.
    }
    return out;
}

QList<QPair<QString, QString>> NotesDB::filesNamed(const QString& text)
{
    lock.assertHeld();
    const QString key = NoteNames::fileKey(text.trimmed());
    if (key.isEmpty())
        return {};
    QList<QPair<QString, QString>> out;
    try {
        // The key is the file's own name: a path given whole is checked here.
        sql->forEachRow(QStringLiteral("SELECT id, file FROM notes WHERE file_key=?"), {key},
                        [&](const SQLRowView& row) {
                            const QString file = row.text(1);
                            if (NoteNames::namesFile(file, text))
                                out.append({row.text(0), file});
                        });
    } catch (const DBError&) {
        return {};
    }
    return out;
}

NotesDB::Stored NotesDB::storedNotes(const std::function<void()>& fixed)
{
    lock.assertHeld();
    // One statement is one read transaction: every row comes from the view
    // its first step took.
    bool told = false;
    const auto tell = [&] {
        if (!told && fixed)
            fixed();
        told = true;
    };
    Stored out;
    try {
        readStored(QStringLiteral("SELECT id, modified, folder, folder_id, changed, title, file, title_key, aliases, "
                                  "description FROM notes"),
                   {}, out, tell);
    } catch (const DBError&) {
        out.clear();
    }
    tell();
    return out;
}

NotesDB::Stored NotesDB::storedNotes(const QStringList& ids)
{
    lock.assertHeld();
    Stored out;
    if (ids.isEmpty())
        return out;
    try {
        // The ids as one JSON array: one statement whatever their number.
        readStored(QStringLiteral("SELECT id, modified, folder, folder_id, changed, title, file, title_key, aliases, "
                                  "description FROM notes "
                                  "WHERE id IN (SELECT value FROM json_each(?))"),
                   {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact))},
                   out, {});
    } catch (const DBError&) {
        out.clear();
    }
    return out;
}

qsizetype NotesDB::noteCount()
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("SELECT count(*) FROM notes"));
        return rows.isEmpty() ? 0 : qsizetype(sql::toInt(rows.front().value(0), 0));
    } catch (const DBError&) {
        return 0;
    }
}

void NotesDB::readStored(const QString& statement, const QList<SQLValue>& args, Stored& out,
                         const std::function<void()>& atFirstRow)
{
    {
        // Texts with their length: a NUL inside one is kept, as query() keeps it.
        // A library has few folders: each name and id is made once and shared.
        struct Known {
            QByteArray bytes;
            QString text;
        };
        std::vector<Known> known;
        constexpr std::size_t kKnownLimit = 64;
        const auto shared = [&known](QByteArrayView bytes) {
            for (const Known& k : known)
                if (k.bytes.size() == bytes.size() && k.bytes == bytes)
                    return k.text;
            QString text = QString::fromUtf8(bytes);
            if (known.size() < kKnownLimit)
                known.push_back({bytes.toByteArray(), text});
            return text;
        };
        sql->forEachRow(statement, args, [&](const SQLRowView& r) {
            if (atFirstRow)
                atFirstRow();
            // Ids repeat only where they are NULL (the key allows that): the last row stands.
            StoredNote& note = out[QString::fromUtf8(r.bytes(0))];
            const int row = note.row >= 0 ? note.row : int(out.size()) - 1;
            note = StoredNote{r.real(1), shared(r.bytes(2)), shared(r.bytes(3)), r.isNull(3), {}, r.integer(4), row};
            note.title = r.text(5);
            note.file = r.text(6);
            note.titleKey = r.text(7);
            note.aliases = r.text(8);
            note.description = r.text(9);
        });
    }
}

void NotesDB::upsert(const RawNote& note, const QDateTime& created, const QDateTime& modified, const QString& linkText,
                     const QList<EmbeddedChunk>& chunks)
{
    lock.assertHeld();
    upsertAll({NoteVersion{note, created, modified, linkText, chunks}});
}

void NotesDB::upsertAll(const QList<NoteVersion>& notes)
{
    lock.assertHeld();
    upsertWhere(notes, [](const NoteVersion&, const std::optional<RowStamp>&) { return true; });
}

void NotesDB::upsertAll(const QList<NoteVersion>& notes, const Stored& seen)
{
    lock.assertHeld();
    upsertWhere(notes, [&seen](const NoteVersion& v, const std::optional<RowStamp>& stored) {
        return unchangedSince(seen, v.note.id, stored);
    });
}

bool NotesDB::upsertLatest(const NoteVersion& version)
{
    lock.assertHeld();
    bool stored = false;
    const double modified = text::toEpochSeconds(version.modified);
    upsertWhere(
        {version},
        [&stored, modified](const NoteVersion&, const std::optional<RowStamp>& row) {
            // A row from a read (a sync's, whatever its dates) always gives
            // way; only a later write's result, still in the row, stays.
            const bool laterResult =
                row && row->written && std::fabs(*row->written - row->modified) < 1e-6 && *row->written > modified;
            stored = !laterResult;
            return stored;
        },
        true);
    return stored;
}

bool NotesDB::unchangedSince(const Stored& seen, const QString& id, const std::optional<RowStamp>& stored)
{
    const auto it = seen.constFind(id);
    if (it == seen.cend())
        return !stored;
    return stored && std::fabs(stored->modified - it->modified) < 1e-6 && stored->changed == it->changed;
}

std::optional<NotesDB::RowStamp> NotesDB::storedStamp(const QString& id)
{
    const QList<SQLRow> rows = sql->query(QString::fromLatin1(kNoteStamp), {id});
    if (rows.isEmpty() || rows.front().size() < 3 || sql::isNull(rows.front().front()))
        return std::nullopt;
    const SQLRow& row = rows.front();
    RowStamp stamp{sql::toDouble(row[0], 0), sql::toInt(row[1], 0), std::nullopt};
    if (!sql::isNull(row[2]))
        stamp.written = sql::toDouble(row[2], 0);
    return stamp;
}

void NotesDB::upsertWhere(const QList<NoteVersion>& notes,
                          const std::function<bool(const NoteVersion&, const std::optional<RowStamp>&)>& replaces,
                          bool ownResult)
{
    // The write lock from the start: the first statement reads, and a read
    // transaction cannot always become a write one when the other program
    // has written in between.
    {
        Transaction transaction(*sql);
        std::vector<CodeBlocks::Added> codes;
        for (const NoteVersion& version : notes)
            if (replaces(version, storedStamp(version.note.id)))
                write(version, codes, ownResult);
        CodeBlocks::settle(*sql, codes);
        transaction.commit();
    }
    forgetChunks();
}

void NotesDB::write(const NoteVersion& v, std::vector<CodeBlocks::Added>& codes, bool ownResult)
{
    // The full-text index follows the note's row (see kNotesText).
    const RawNote& note = v.note;
    const double modified = text::toEpochSeconds(v.modified);
    const QString file = note.file.value_or(QString());
    sql->query(QString::fromLatin1(kUpsertNote),
               {note.id, note.title, note.body, note.folder, text::toEpochSeconds(v.created), modified,
                note.folderId.value_or(QString()), v.linkText, ownResult ? SQLValue(modified) : SQLValue(), file,
                NoteNames::fileKey(file), NoteNames::titleKey(note.title), note.aliases, note.description});
    if (heads)
        sql->query(QString::fromLatin1(kKeepUnits),
                   {std::int64_t(factsHash(note.id)), std::int64_t(NoteBody::storedSize(note.body)), note.id});
    sql->query(QString::fromLatin1(kDeleteChunks), {note.id});
    // An earlier version of the note in this transaction took its codes'
    // chunks with it.
    const QByteArray noteID = note.id.toUtf8();
    codes.erase(
        std::remove_if(codes.begin(), codes.end(), [&](const CodeBlocks::Added& a) { return a.note == noteID; }),
        codes.end());
    std::int64_t i = 0;
    for (const EmbeddedChunk& chunk : v.chunks) {
        const VectorBlock::Stored stored =
            chunk.stored ? *chunk.stored : VectorBlock::store(chunk.vec.constData(), std::size_t(chunk.vec.size()));
        const QList<SQLRow> row =
            sql->query(QString::fromLatin1(kInsertChunk), {note.id, i++, chunk.lang, chunk.text, stored.detail});
        if (row.isEmpty())
            throw DBError(QStringLiteral("The note's chunk was not stored."));
        codes.push_back({sql::toInt(row.front().value(0)), noteID, chunk.lang.toUtf8(), stored.codes});
    }
}

QStringList NotesDB::perNoteStatements()
{
    return {QString::fromLatin1(kNoteStamp),
            QString::fromLatin1(kUpsertNote),
            QString::fromLatin1(kKeepUnits),
            QString::fromLatin1(kDeleteChunks),
            QString::fromLatin1(kInsertChunk),
            QString::fromLatin1(CodeBlocks::kPlaceCodes),
            QStringLiteral("DELETE FROM notes WHERE id=?"),
            QStringLiteral("DELETE FROM note_tags WHERE note_id=?"),
            QString::fromLatin1(kRefileId),
            QString::fromLatin1(kRefileName),
            QString::fromLatin1(kRefileFile),
            QString::fromLatin1(kRefileTitleKey)};
}

void NotesDB::deleteNotes(const QStringList& ids)
{
    lock.assertHeld();
    deleteNotesWhere(ids, nullptr);
}

void NotesDB::deleteNotes(const QStringList& ids, const Stored& seen)
{
    lock.assertHeld();
    deleteNotesWhere(ids, &seen);
}

void NotesDB::deleteNotesWhere(const QStringList& ids, const Stored* seen)
{
    static const char* const tables[][2] = {{"notes", "id"}, {"chunks", "note_id"}, {"note_tags", "note_id"}};
    // One transaction per note: a note is removed from all its tables or from
    // none, even when the program is killed halfway.
    for (const QString& id : ids) {
        try {
            Transaction transaction(*sql);
            if (!seen || unchangedSince(*seen, id, storedStamp(id))) {
                for (const auto& t : tables)
                    sql->query(
                        QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(QLatin1String(t[0]), QLatin1String(t[1])),
                        {id});
                CodeBlocks::settle(*sql);
            }
            transaction.commit();
        } catch (const DBError&) {
            // The note stays whole, in all its tables.
        }
    }
    forgetChunks();
}

void NotesDB::removeOrphans()
{
    lock.assertHeld();
    // Rows left behind by a removal that an older build did without a
    // transaction; backups outlive their notes on purpose and stay. (The
    // full-text index follows the notes.)
    static const char* const statements[] = {
        "DELETE FROM chunks WHERE note_id NOT IN (SELECT id FROM notes)",
        "DELETE FROM note_tags WHERE note_id NOT IN (SELECT id FROM notes)",
        // One statement over two lines (the parentheses say so to the compiler).
        ("INSERT INTO codes_gone(block, slot) SELECT block, slot FROM code_slots "
         "WHERE id NOT IN (SELECT id FROM chunks)"),
        "DELETE FROM code_slots WHERE id NOT IN (SELECT id FROM chunks)",
    };
    for (const char* statement : statements) {
        try {
            sql->query(QString::fromLatin1(statement));
        } catch (const DBError&) {
            // Best effort (the caller's work stands): the next sweep tries again.
        }
    }
    // The slots of the codes removed, cleared (and their blocks compacted).
    try {
        Transaction transaction(*sql);
        CodeBlocks::settle(*sql);
        transaction.commit();
    } catch (const DBError&) {
        // Best effort: a scan leaves out the slots still listed as gone.
    }
    forgetChunks();
}

bool NotesDB::isDamaged() const { return sql->damaged(); }

std::optional<std::int64_t> NotesDB::dataVersion()
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA data_version"));
        if (rows.isEmpty())
            return std::nullopt;
        if (const auto* v = std::get_if<std::int64_t>(&rows.front().at(0)))
            return *v;
    } catch (const DBError&) {
    }
    return std::nullopt;
}

bool NotesDB::checkIntegrity()
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA quick_check(1)"));
        return !rows.isEmpty() && sql::toText(rows.front().value(0)) == QLatin1String("ok") && !sql->damaged();
    } catch (const DBError&) {
        return false;
    }
}

namespace {

// Runs `body` in a transaction when one can be had, ignoring every failure
// to begin or commit it: the body runs either way. A COMMIT that fails is
// rolled back so no transaction is left open on the connection (the next
// upsert's BEGIN would fail otherwise); a transaction this did not begin is
// not this one's to end.
template <typename Body> void inLooseTransaction(SQLite& sql, Body body)
{
    std::optional<Transaction> transaction;
    try {
        transaction.emplace(sql, Transaction::Lock::Deferred);
    } catch (const DBError&) {
        // Already in a transaction, or none to be had.
    }
    body();
    if (!transaction)
        return;
    try {
        transaction->commit();
    } catch (const DBError&) {
        // Rolled back as the transaction goes.
    }
}

} // namespace

void NotesDB::refile(const QList<Refiled>& notes)
{
    lock.assertHeld();
    if (notes.isEmpty())
        return;
    inLooseTransaction(*sql, [&] {
        // Each prepared once, and only when some note needs it.
        std::optional<SQLite::Statement> setId, setName, setFile, setTitleKey;
        const auto run = [&](std::optional<SQLite::Statement>& statement, const char* text, QList<SQLValue> values,
                             const Refiled& note) {
            try {
                if (!statement)
                    statement.emplace(*sql, QString::fromLatin1(text));
                values << note.id << note.seenModified << note.seenChanged;
                statement->forEachRow(values, [](const SQLRowView&) {});
            } catch (const DBError&) {
                // Best effort (the caller's work stands): the next sync sets it again.
            }
        };
        for (const Refiled& note : notes) {
            if (note.folderId)
                run(setId, kRefileId, {*note.folderId}, note);
            if (note.folder)
                run(setName, kRefileName, {*note.folder}, note);
            if (note.file)
                run(setFile, kRefileFile, {*note.file, NoteNames::fileKey(*note.file)}, note);
            if (note.titleKey)
                run(setTitleKey, kRefileTitleKey, {*note.titleKey}, note);
        }
    });
}

// --- meta ----------------------------------------------------------------------

void NotesDB::setMeta(const QString& key, const QString& value)
{
    lock.assertHeld();
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
    } catch (const DBError&) {
        // Best effort (the caller's work stands): the setting is worked out again next time.
    }
}

void NotesDB::recordMeta(const QString& key, const QString& value)
{
    lock.assertHeld();
    sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
}

std::optional<QString> NotesDB::meta(const QString& key)
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("SELECT v FROM meta WHERE k=?"), {key});
        if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
            return std::nullopt;
        const SQLValue& v = rows.front().front();
        // The column holds text; a number stored by hand still reads as its text.
        if (const auto* s = std::get_if<QString>(&v))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return QString::number(*i);
        if (const auto* d = std::get_if<double>(&v))
            return formatSeconds(*d);
        return QString::fromUtf8(std::get<QByteArray>(v));
    } catch (const DBError&) {
        return std::nullopt;
    }
}

bool NotesDB::claimMeta(const QString& key, const QString& value)
{
    lock.assertHeld();
    try {
        return !sql->query(QStringLiteral("INSERT OR IGNORE INTO meta(k,v) VALUES(?,?) RETURNING k"), {key, value})
                    .isEmpty();
    } catch (const DBError&) {
        return false;
    }
}

QDateTime NotesDB::firstImportDate()
{
    lock.assertNotHeld();
    std::optional<QString> stored;
    {
        std::lock_guard guard(lock);
        stored = meta(QStringLiteral("first_import"));
    }
    if (stored) {
        if (const auto seconds = parseSeconds(*stored)) {
            const QDateTime d = text::fromEpochSeconds(*seconds);
            if (d.isValid())
                return d;
        }
    }
    QDateTime created = QFileInfo(path_).birthTime();
    if (!created.isValid())
        created = QDateTime::currentDateTimeUtc();
    const double seconds = text::toEpochSeconds(created);
    {
        std::lock_guard guard(lock);
        setMeta(QStringLiteral("first_import"), formatSeconds(seconds));
    }
    return text::fromEpochSeconds(seconds);
}

// --- backups and tags ----------------------------------------------------------

bool NotesDB::saveBackup(const QString& noteId, const QString& html)
{
    lock.assertHeld();
    const bool saved = addBackup(noteId, html).has_value();
    trimBackups(noteId);
    return saved;
}

std::optional<qint64> NotesDB::addBackup(const QString& noteId, const QString& html)
{
    lock.assertHeld();
    std::optional<DBError> failure;
    return addBackup(noteId, html, failure);
}

std::optional<qint64> NotesDB::addBackup(const QString& noteId, const QString& html, std::optional<DBError>& failure)
{
    lock.assertHeld();
    failure.reset();
    try {
        const QList<SQLRow> rows =
            sql->query(QStringLiteral("INSERT INTO backups(note_id,ts,html) VALUES(?,?,?) RETURNING id"),
                       {noteId, nowSeconds(), html});
        if (rows.isEmpty() || rows.front().isEmpty()) {
            failure = DBError(QStringLiteral("The backup was not stored."));
            return std::nullopt;
        }
        return sql::toInt(rows.front().front());
    } catch (const DBError& e) {
        failure = e;
        return std::nullopt;
    }
}

void NotesDB::dropBackup(qint64 backupId)
{
    lock.assertHeld();
    try {
        sql->query(QStringLiteral("DELETE FROM backups WHERE id=?"), {std::int64_t(backupId)});
    } catch (const DBError&) {
        // Best effort (the caller's work stands): the backup stays, to be trimmed later.
    }
}

void NotesDB::trimBackups(const QString& noteId)
{
    lock.assertHeld();
    try {
        sql->query(QStringLiteral("DELETE FROM backups WHERE note_id=? AND id NOT IN "
                                  "(SELECT id FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 5)"),
                   {noteId, noteId});
    } catch (const DBError&) {
        // Best effort (the caller's work stands): the backups stay, to be trimmed later.
    }
}

std::optional<QString> NotesDB::latestBackup(const QString& noteId)
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows =
            sql->query(QStringLiteral("SELECT html FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 1"), {noteId});
        if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
            return std::nullopt;
        return sql::toText(rows.front().front());
    } catch (const DBError&) {
        return std::nullopt;
    }
}

void NotesDB::setTags(const QString& noteId, const QStringList& tags)
{
    lock.assertHeld();
    try {
        sql->query(QStringLiteral("DELETE FROM note_tags WHERE note_id=?"), {noteId});
    } catch (const DBError&) {
        // Best effort (the caller's work stands): the old tags stay.
    }
    QStringList normalized;
    for (const QString& tag : tags) {
        const QString t = trimHorizontal(tag).toLower();
        if (!t.isEmpty() && !normalized.contains(t))
            normalized.append(t);
    }
    for (const QString& t : normalized) {
        try {
            sql->query(QStringLiteral("INSERT OR IGNORE INTO note_tags VALUES(?,?)"), {noteId, t});
        } catch (const DBError&) {
            // Best effort (the caller's work stands): the tag is added at the next write.
        }
    }
}

// --- vectors -------------------------------------------------------------------

QList<NotesDB::Chunk> NotesDB::allChunks()
{
    lock.assertHeld();
    if (index)
        return *index;
    QList<Chunk> chunks;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral(
            "SELECT c.note_id, c.lang, s.block, c.detail, c.text, s.slot, b.stride FROM chunks c "
            "LEFT JOIN code_slots s ON s.id = c.id LEFT JOIN code_blocks b ON b.id = s.block ORDER BY c.id"));
        chunks.reserve(rows.size());
        CodeBlocks::Reader codes(*sql);
        for (const SQLRow& row : rows) {
            const QByteArray stored =
                sql::isNull(row.value(6))
                    ? QByteArray()
                    : codes.codes(sql::toInt(row.value(2)), int(sql::toInt(row.value(6))), sql::toInt(row.value(5)));
            const auto v = VectorBlock::restore(stored, sql::toBytes(row.value(3)));
            chunks.append(Chunk{sql::toText(row.value(0)), sql::toText(row.value(1)),
                                v ? QVector<float>(v->begin(), v->end()) : QVector<float>(),
                                sql::toText(row.value(4))});
        }
    } catch (const DBError&) {
        chunks.clear();
    }
    index = chunks;
    return chunks;
}

QList<NotesDB::EmbeddedChunk> NotesDB::storedChunks(const QString& id)
{
    lock.assertHeld();
    // The heads of both layers as store() makes them: a vector of one
    // dimension has one byte of each past its head.
    static const auto heads = [] {
        const float one = 1.0f;
        const VectorBlock::Stored s = VectorBlock::store(&one, 1);
        return std::pair(s.codes.size() - 1, s.detail.size() - 1);
    }();
    QList<EmbeddedChunk> out;
    const QList<SQLRow> rows =
        sql->query(QStringLiteral("SELECT c.lang, c.text, c.detail, s.block, s.slot, b.stride FROM chunks c "
                                  "JOIN code_slots s ON s.id = c.id JOIN code_blocks b ON b.id = s.block "
                                  "WHERE c.note_id = ? ORDER BY c.idx"),
                   {id});
    if (rows.isEmpty())
        return out;
    CodeBlocks::Reader codes(*sql);
    for (const SQLRow& row : rows) {
        VectorBlock::Stored stored{
            codes.codes(sql::toInt(row.value(3)), int(sql::toInt(row.value(5))), sql::toInt(row.value(4))),
            sql::toBytes(row.value(2))};
        const qsizetype n = stored.codes.size() - heads.first;
        if (n <= 0 || stored.detail.size() != heads.second + n)
            continue;
        const std::optional<std::vector<float>> v = VectorBlock::restore(stored.codes, stored.detail);
        if (!v)
            continue;
        out.append({sql::toText(row.value(0)), sql::toText(row.value(1)), QVector<float>(v->begin(), v->end()),
                    std::move(stored)});
    }
    return out;
}

QByteArray NotesDB::encodeVector(const QVector<float>& v)
{
    QByteArray bytes(v.size() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    for (float f : v) {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        qToLittleEndian(bits, out);
        out += 4;
    }
    return bytes;
}

QVector<float> NotesDB::decodeVector(const QByteArray& bytes)
{
    const qsizetype n = bytes.size() / 4;
    QVector<float> v(n);
    const char* in = bytes.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(in + i * 4);
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

} // namespace kestrin
