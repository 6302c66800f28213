// Reading notes from the index: every note, notes by id, title or file, and
// the rows a sync compares with what it read.
#include "text/Dates.h"
#include "notes/NoteNames.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexBodies.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kestrin {
using namespace IndexFormat;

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

} // namespace kestrin
