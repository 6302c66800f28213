// The index: schema, opening and migrations, and every read and write except
// the searches. Each write that must be all-or-nothing (upsert) runs in its own
// short transaction, so the other program sharing the file never waits long.
#include "notes/index/NotesDB.h"
#include "text/Whitespace.h"

#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "base/DataDir.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkFinder.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"
#include "text/Dates.h"
#include "text/Graphemes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {
using text::isHorizontalSpace;
using text::trimHorizontal;

namespace {

// The count starts anywhere in 0..2^62: an index made anew (or set aside
// and rebuilt) never reaches the count of a vectors file made from another.
#define KESTRIN_FIRST_CHUNK_COUNT "(random() & 4611686018427387903)"
#define KESTRIN_COUNT_CHUNK_CHANGE                                                                            \
    "INSERT OR REPLACE INTO meta(k,v) VALUES('chunks_version', "                                             \
    "coalesce((SELECT CAST(v AS INTEGER) FROM meta WHERE k='chunks_version'), " KESTRIN_FIRST_CHUNK_COUNT ") + 1);"

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
    "modified REAL, folder_id TEXT DEFAULT '');\n"
    "CREATE TABLE IF NOT EXISTS backups(id INTEGER PRIMARY KEY, note_id TEXT, ts REAL, html TEXT);\n"
    "CREATE TABLE IF NOT EXISTS chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, "
    "vec BLOB);\n"
    "CREATE INDEX IF NOT EXISTS chunks_note ON chunks(note_id);\n"
    "CREATE TABLE IF NOT EXISTS note_tags(note_id TEXT, tag TEXT, PRIMARY KEY(note_id, tag));\n"
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    "CREATE TABLE IF NOT EXISTS links(url TEXT PRIMARY KEY, ok INT, title TEXT, description TEXT, text TEXT, "
    "site TEXT, fetched REAL);\n"
    // Every change to the chunks counts, in the same transaction, whichever
    // program makes it: the vectors file says which count it was made at.
    "CREATE TRIGGER IF NOT EXISTS chunks_added AFTER INSERT ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_removed AFTER DELETE ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_changed AFTER UPDATE ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;";

// Older indexes have a full-text table without the folder or links column.
const char* const kRebuildFTS =
    "DROP TABLE notes_fts;\n"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    "INSERT INTO notes_fts(note_id,title,body,folder,links) SELECT id,title,body,folder,'' FROM notes;";

// A lookup of notes by the last piece of their id (after the last "/"), in
// SQL's built-in functions so any program can read and write the file:
// rtrim strips every character but "/" from the end.
#define KESTRIN_ID_ENDING "substr(id, length(rtrim(id, replace(id, '/', ''))) + 1)"
const char* const kIDEndingIndex =
    "CREATE INDEX IF NOT EXISTS notes_id_ending ON notes(" KESTRIN_ID_ENDING ");";

// Version 1: every full-text row has its note's rowid, so a note's row is
// found (and deleted) by rowid instead of by reading the whole table. The
// rows are made anew from the notes, each keeping its link text.
const char* const kAlignFTS =
    "CREATE TEMP TABLE fts_links(note_id TEXT PRIMARY KEY, links TEXT);\n"
    "INSERT OR REPLACE INTO temp.fts_links SELECT note_id, links FROM notes_fts ORDER BY rowid;\n"
    "DELETE FROM notes_fts;\n"
    "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) SELECT n.rowid, n.id, n.title, n.body, n.folder, "
    "coalesce(l.links, '') FROM notes n LEFT JOIN temp.fts_links l ON l.note_id = n.id ORDER BY n.rowid;\n"
    "DROP TABLE temp.fts_links;\n"
    "PRAGMA user_version=1;";

// The statements run once per note written or removed.
const char* const kNoteRowid = "SELECT rowid FROM notes WHERE id=?";
const char* const kNoteModified = "SELECT modified FROM notes WHERE id=?";
const char* const kUpsertNote = "INSERT OR REPLACE INTO notes(id,title,body,folder,created,modified,folder_id) "
                                "VALUES(?,?,?,?,?,?,?) RETURNING rowid";
const char* const kDeleteFTSByRowid = "DELETE FROM notes_fts WHERE rowid=? AND note_id=?";
const char* const kInsertFTS = "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) VALUES(?,?,?,?,?,?)";
const char* const kDeleteChunks = "DELETE FROM chunks WHERE note_id=?";
const char* const kInsertChunk = "INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,?,?,?,?)";
const char* const kDeleteNoteFTS =
    "DELETE FROM notes_fts WHERE rowid=(SELECT rowid FROM notes WHERE id=?1) AND note_id=?1";
const char* const kRenameFTS =
    "UPDATE notes_fts SET folder=?1 WHERE rowid=(SELECT rowid FROM notes WHERE id=?2) AND note_id=?2";
// Before the rows were aligned (an index this program could not migrate).
const char* const kDeleteFTSByNote = "DELETE FROM notes_fts WHERE note_id=?";
const char* const kRenameFTSByNote = "UPDATE notes_fts SET folder=? WHERE note_id=?";

double nowSeconds()
{
    return text::toEpochSeconds(QDateTime::currentDateTimeUtc());
}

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
QString formatSeconds(double seconds)
{
    return QString::number(seconds, 'f', QLocale::FloatingPointShortest);
}

} // namespace

namespace {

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

NotesDB::NotesDB()
{
    open(DataDir::url());
}

NotesDB::NotesDB(const QString& folder)
{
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
    try {
        sql = std::make_unique<SQLite>(path_);
        sql->exec(QString::fromLatin1(kSchema));
    } catch (const DBError& e) {
        if (sql::isDamage(e.sqliteCode()))
            throw IndexDamaged(path_);
        throw;
    }

    // What older indexes lack. A file too damaged to read its own schema still
    // opens: the first read names the damage (IndexDamaged), and a sync sets
    // the file aside.
    try {
        migrate(*sql);
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            qWarning().noquote() << "index: couldn't bring" << path_ << "up to date:" << e.message();
    }

    try {
        sql->exec(QString::fromLatin1(kIDEndingIndex));
    } catch (const DBError&) {
        // Lookups by id ending then read the table; nothing else changes.
    }
    ftsAligned = alignFTS();
    forgetChunks();
}

bool NotesDB::alignFTS()
{
    const auto version = [this] {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA user_version"));
        return rows.isEmpty() ? 0 : sql::toInt(rows.front().value(0));
    };
    try {
        if (version() >= 1)
            return true;
        // The other program may be opening the same file: one of them migrates.
        sql->exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if (version() < 1)
                sql->exec(QString::fromLatin1(kAlignFTS));
            sql->exec(QStringLiteral("COMMIT"));
        } catch (const DBError&) {
            sql->exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        return true;
    } catch (const DBError&) {
        return false;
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
    return Note{sql::toText(row.value(0)), sql::toText(row.value(1)), sql::toText(row.value(2)),
                sql::toText(row.value(3)), sql::toText(row.value(6)), seconds(4), seconds(5), tags};
}

} // namespace

QList<Note> NotesDB::allNotes()
{
    QHash<QString, QStringList> tags;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT note_id, tag FROM note_tags ORDER BY tag")))
            tags[sql::toText(row.value(0))].append(sql::toText(row.value(1)));
    } catch (const DBError&) {
    }

    QList<Note> notes;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral(
            "SELECT id,title,body,folder,created,modified,folder_id FROM notes ORDER BY modified DESC"));
        notes.reserve(rows.size());
        for (const SQLRow& row : rows)
            notes.append(noteFromRow(row, tags.value(sql::toText(row.value(0)))));
    } catch (const DBError&) {
        return {};
    }
    return notes;
}


QList<Note> NotesDB::notesFromRows(const QList<SQLRow>& rows)
{
    QList<Note> notes;
    notes.reserve(rows.size());
    for (const SQLRow& row : rows) {
        QStringList tags;
        try {
            for (const SQLRow& t : sql->query(QStringLiteral("SELECT tag FROM note_tags WHERE note_id=? ORDER BY tag"),
                                              {row.value(0)}))
                tags.append(sql::toText(t.value(0)));
        } catch (const DBError&) {
        }
        notes.append(noteFromRow(row, tags));
    }
    return notes;
}

QList<Note> NotesDB::notesByID(const QStringList& ids)
{
    // A few hundred ids per statement, well within SQLite's limit on parameters.
    constexpr qsizetype kPerStatement = 500;
    QList<SQLRow> rows;
    try {
        for (qsizetype from = 0; from < ids.size(); from += kPerStatement) {
            const QStringList part = ids.mid(from, kPerStatement);
            QList<SQLValue> args;
            args.reserve(part.size());
            for (const QString& id : part)
                args.append(id);
            const QStringList marks(part.size(), QStringLiteral("?"));
            rows += sql->query(QString::fromLatin1(kNoteColumns) + QStringLiteral("WHERE id IN (") + marks.join(u',')
                                   + QStringLiteral(") ORDER BY modified DESC"),
                               args);
        }
    } catch (const DBError&) {
        return {};
    }
    if (ids.size() > kPerStatement)
        std::stable_sort(rows.begin(), rows.end(), [](const SQLRow& a, const SQLRow& b) {
            return sql::toDouble(a.value(5), 0) > sql::toDouble(b.value(5), 0);
        });
    return notesFromRows(rows);
}

QList<Note> NotesDB::notesByIDOrEnding(const QString& text)
{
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

QHash<QString, double> NotesDB::modifiedByID()
{
    QHash<QString, double> out;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT id, modified FROM notes")))
            out.insert(sql::toText(row.value(0)), sql::toDouble(row.value(1), 0));
    } catch (const DBError&) {
        return {};
    }
    return out;
}

void NotesDB::upsert(const RawNote& note, const QDateTime& created, const QDateTime& modified,
                     const QString& linkText, const QList<EmbeddedChunk>& chunks)
{
    upsertAll({NoteVersion{note, created, modified, linkText, chunks}});
}

void NotesDB::upsertAll(const QList<NoteVersion>& notes)
{
    upsertWhere(notes, [](const NoteVersion&, std::optional<double>) { return true; });
}

void NotesDB::upsertAll(const QList<NoteVersion>& notes, const QHash<QString, double>& seen)
{
    upsertWhere(notes, [&seen](const NoteVersion& v, std::optional<double> stored) {
        return unchangedSince(seen, v.note.id, stored);
    });
}

bool NotesDB::upsertLatest(const NoteVersion& version)
{
    bool written = false;
    upsertWhere({version}, [&written](const NoteVersion& v, std::optional<double> stored) {
        written = !stored || *stored <= text::toEpochSeconds(v.modified);
        return written;
    });
    return written;
}

bool NotesDB::unchangedSince(const QHash<QString, double>& seen, const QString& id, std::optional<double> stored)
{
    const auto it = seen.constFind(id);
    if (it == seen.cend())
        return !stored;
    return stored && std::fabs(*stored - *it) < 1e-6;
}

std::optional<double> NotesDB::storedModified(const QString& id)
{
    const QList<SQLRow> rows = sql->query(QString::fromLatin1(kNoteModified), {id});
    if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
        return std::nullopt;
    return sql::toDouble(rows.front().front(), 0);
}

void NotesDB::upsertWhere(const QList<NoteVersion>& notes,
                          const std::function<bool(const NoteVersion&, std::optional<double>)>& replaces)
{
    // The write lock from the start: the first statement reads, and a read
    // transaction cannot always become a write one when the other program
    // has written in between.
    sql->exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const NoteVersion& version : notes)
            if (replaces(version, storedModified(version.note.id)))
                write(version);
        sql->exec(QStringLiteral("COMMIT"));
    } catch (const DBError&) {
        try {
            sql->exec(QStringLiteral("ROLLBACK"));
        } catch (const DBError&) {
        }
        throw;
    }
    forgetChunks();
}

void NotesDB::write(const NoteVersion& v)
{
    const RawNote& note = v.note;
    if (ftsAligned) {
        const QList<SQLRow> old = sql->query(QString::fromLatin1(kNoteRowid), {note.id});
        if (!old.isEmpty())
            sql->query(QString::fromLatin1(kDeleteFTSByRowid), {old.front().value(0), note.id});
    }
    const QList<SQLRow> inserted = sql->query(
        QString::fromLatin1(kUpsertNote),
        {note.id, note.title, note.body, note.folder, text::toEpochSeconds(v.created), text::toEpochSeconds(v.modified),
         note.folderId.value_or(QString())});
    if (ftsAligned) {
        if (inserted.isEmpty())
            throw DBError(QStringLiteral("The note's row was not stored."));
        sql->query(QString::fromLatin1(kInsertFTS),
                   {inserted.front().value(0), note.id, note.title, note.body, note.folder, v.linkText});
    } else {
        sql->query(QString::fromLatin1(kDeleteFTSByNote), {note.id});
        sql->query(QStringLiteral("INSERT INTO notes_fts(note_id,title,body,folder,links) VALUES(?,?,?,?,?)"),
                   {note.id, note.title, note.body, note.folder, v.linkText});
    }
    sql->query(QString::fromLatin1(kDeleteChunks), {note.id});
    std::int64_t i = 0;
    for (const EmbeddedChunk& chunk : v.chunks)
        sql->query(QString::fromLatin1(kInsertChunk), {note.id, i++, chunk.lang, chunk.text, encodeVector(chunk.vec)});
}

QStringList NotesDB::perNoteStatements()
{
    return {QString::fromLatin1(kNoteRowid),      QString::fromLatin1(kNoteModified), QString::fromLatin1(kUpsertNote),
            QString::fromLatin1(kDeleteFTSByRowid), QString::fromLatin1(kInsertFTS),
            QString::fromLatin1(kDeleteChunks),   QString::fromLatin1(kInsertChunk),
            QString::fromLatin1(kDeleteNoteFTS),  QString::fromLatin1(kRenameFTS),
            QStringLiteral("DELETE FROM notes WHERE id=?"), QStringLiteral("DELETE FROM note_tags WHERE note_id=?"),
            QStringLiteral("UPDATE notes SET folder_id=? WHERE id=? AND folder_id IS NOT ?"),
            QStringLiteral("UPDATE notes SET folder=? WHERE id=?")};
}

void NotesDB::deleteNotes(const QStringList& ids)
{
    deleteNotesWhere(ids, nullptr);
}

void NotesDB::deleteNotes(const QStringList& ids, const QHash<QString, double>& seen)
{
    deleteNotesWhere(ids, &seen);
}

void NotesDB::deleteNotesWhere(const QStringList& ids, const QHash<QString, double>* seen)
{
    static const char* const tables[][2] = {{"notes", "id"}, {"chunks", "note_id"}, {"note_tags", "note_id"}};
    // One transaction per note: a note is removed from all its tables or from
    // none, even when the program is killed halfway.
    for (const QString& id : ids) {
        try {
            sql->exec(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (const DBError&) {
            continue;
        }
        try {
            if (!seen || unchangedSince(*seen, id, storedModified(id))) {
                // The full-text row is found through the note's row: it goes first.
                sql->query(QString::fromLatin1(ftsAligned ? kDeleteNoteFTS : kDeleteFTSByNote), {id});
                for (const auto& t : tables)
                    sql->query(
                        QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(QLatin1String(t[0]), QLatin1String(t[1])), {id});
            }
            sql->exec(QStringLiteral("COMMIT"));
        } catch (const DBError&) {
            try {
                sql->exec(QStringLiteral("ROLLBACK"));
            } catch (const DBError&) {
            }
        }
    }
    forgetChunks();
}

void NotesDB::removeOrphans()
{
    // Rows left behind by a removal that an older build did without a
    // transaction; backups outlive their notes on purpose and stay.
    static const char* const tables[] = {"chunks", "notes_fts", "note_tags"};
    for (const char* table : tables) {
        try {
            sql->query(QStringLiteral("DELETE FROM %1 WHERE note_id NOT IN (SELECT id FROM notes)")
                           .arg(QLatin1String(table)));
        } catch (const DBError&) {
        }
    }
    forgetChunks();
}

bool NotesDB::isDamaged() const
{
    return sql->damaged();
}

bool NotesDB::checkIntegrity()
{
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA quick_check(1)"));
        return !rows.isEmpty() && sql::toText(rows.front().value(0)) == QLatin1String("ok") && !sql->damaged();
    } catch (const DBError&) {
        return false;
    }
}

namespace {

// Runs `body` between BEGIN and COMMIT, ignoring every failure. A COMMIT that
// fails is rolled back so no transaction is left open on the connection (the
// next upsert's BEGIN would fail otherwise).
template <typename Body>
void inLooseTransaction(SQLite& sql, Body body)
{
    try {
        sql.exec(QStringLiteral("BEGIN"));
    } catch (const DBError&) {
    }
    body();
    try {
        sql.exec(QStringLiteral("COMMIT"));
    } catch (const DBError&) {
        try {
            sql.exec(QStringLiteral("ROLLBACK"));
        } catch (const DBError&) {
        }
    }
}

} // namespace

void NotesDB::setFolderIds(const QHash<QString, QString>& folderIds)
{
    inLooseTransaction(*sql, [&] {
        for (auto it = folderIds.cbegin(); it != folderIds.cend(); ++it) {
            try {
                sql->query(QStringLiteral("UPDATE notes SET folder_id=? WHERE id=? AND folder_id IS NOT ?"),
                           {it.value(), it.key(), it.value()});
            } catch (const DBError&) {
            }
        }
    });
}

QHash<QString, QString> NotesDB::folderByID()
{
    QHash<QString, QString> out;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT id, folder FROM notes")))
            out.insert(sql::toText(row.value(0)), sql::toText(row.value(1)));
    } catch (const DBError&) {
        return {};
    }
    return out;
}

void NotesDB::renameFolders(const QHash<QString, QString>& names)
{
    inLooseTransaction(*sql, [&] {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            try {
                sql->query(QStringLiteral("UPDATE notes SET folder=? WHERE id=?"), {it.value(), it.key()});
            } catch (const DBError&) {
            }
            try {
                sql->query(QString::fromLatin1(ftsAligned ? kRenameFTS : kRenameFTSByNote), {it.value(), it.key()});
            } catch (const DBError&) {
            }
        }
    });
}

// --- meta ----------------------------------------------------------------------

void NotesDB::setMeta(const QString& key, const QString& value)
{
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
    } catch (const DBError&) {
    }
}

std::optional<QString> NotesDB::meta(const QString& key)
{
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
    try {
        return !sql->query(QStringLiteral("INSERT OR IGNORE INTO meta(k,v) VALUES(?,?) RETURNING k"), {key, value})
                    .isEmpty();
    } catch (const DBError&) {
        return false;
    }
}

QDateTime NotesDB::firstImportDate()
{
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
    const bool saved = addBackup(noteId, html).has_value();
    trimBackups(noteId);
    return saved;
}

std::optional<qint64> NotesDB::addBackup(const QString& noteId, const QString& html)
{
    try {
        const QList<SQLRow> rows = sql->query(
            QStringLiteral("INSERT INTO backups(note_id,ts,html) VALUES(?,?,?) RETURNING id"), {noteId, nowSeconds(), html});
        if (rows.isEmpty() || rows.front().isEmpty())
            return std::nullopt;
        return sql::toInt(rows.front().front());
    } catch (const DBError&) {
        return std::nullopt;
    }
}

void NotesDB::dropBackup(qint64 backupId)
{
    try {
        sql->query(QStringLiteral("DELETE FROM backups WHERE id=?"), {std::int64_t(backupId)});
    } catch (const DBError&) {
    }
}

void NotesDB::trimBackups(const QString& noteId)
{
    try {
        sql->query(QStringLiteral("DELETE FROM backups WHERE note_id=? AND id NOT IN "
                                  "(SELECT id FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 5)"),
                   {noteId, noteId});
    } catch (const DBError&) {
    }
}

std::optional<QString> NotesDB::latestBackup(const QString& noteId)
{
    try {
        const QList<SQLRow> rows = sql->query(
            QStringLiteral("SELECT html FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 1"), {noteId});
        if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
            return std::nullopt;
        return sql::toText(rows.front().front());
    } catch (const DBError&) {
        return std::nullopt;
    }
}

void NotesDB::setTags(const QString& noteId, const QStringList& tags)
{
    try {
        sql->query(QStringLiteral("DELETE FROM note_tags WHERE note_id=?"), {noteId});
    } catch (const DBError&) {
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
        }
    }
}

// --- vectors -------------------------------------------------------------------

QList<NotesDB::Chunk> NotesDB::allChunks()
{
    if (index)
        return *index;
    QList<Chunk> chunks;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("SELECT note_id, lang, vec, text FROM chunks"));
        chunks.reserve(rows.size());
        for (const SQLRow& row : rows) {
            chunks.append(Chunk{sql::toText(row.value(0)), sql::toText(row.value(1)),
                                decodeVector(sql::toBytes(row.value(2))), sql::toText(row.value(3))});
        }
    } catch (const DBError&) {
        chunks.clear();
    }
    index = chunks;
    return chunks;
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
