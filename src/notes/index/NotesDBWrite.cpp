// Writing the index: notes stored and removed, each in its own short
// transaction so the other program sharing the file never waits long; a
// sync's folder fixes; backups and tags.
#include "text/Dates.h"
#include "text/Whitespace.h"
#include "notes/NoteNames.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexBodies.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <algorithm>
#include <vector>

namespace kestrin {
using text::trimHorizontal;
using namespace IndexFormat;

namespace {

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

} // namespace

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

} // namespace kestrin
