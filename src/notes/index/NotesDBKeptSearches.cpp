// Discover's searches kept in the index, so that a launch with nothing
// changed since the last one embeds, scans and ranks nothing. A search's
// answer depends on every note (the full-text ranking weighs each word by
// the whole library, and any note may come closer in meaning), so a kept
// answer holds only while no note and no chunk has changed. Triggers count
// every change to the notes, whichever program makes it, as the chunks'
// own count does; each answer is kept with both counts it was read at.
// The triggers are made by the first search kept: until they are there,
// nothing kept is believed.
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>

namespace kestrin {

namespace {

// No conflict can arise here: a conflict clause in a trigger gives way to
// the one of the statement that fired it (a note's upsert, say).
#define KESTRIN_COUNT_NOTE_CHANGE                                                                                      \
    "UPDATE meta SET v = CAST(v AS INTEGER) + 1 WHERE k='notes_version'; "                                             \
    "INSERT INTO meta(k,v) SELECT 'notes_version', random() & 4611686018427387903 "                                    \
    "WHERE NOT EXISTS (SELECT 1 FROM meta WHERE k='notes_version');"

const char* const kSearchesTable =
    "CREATE TABLE IF NOT EXISTS discover_searches(key INTEGER PRIMARY KEY, text TEXT, words TEXT, k INTEGER, "
    "lim INTEGER, program TEXT, notes_version INTEGER, chunks_version INTEGER, answer BLOB, used INTEGER);";

const char* const kNoteTriggers =
    "DROP TRIGGER IF EXISTS discover_notes_added;\n"
    "DROP TRIGGER IF EXISTS discover_notes_removed;\n"
    "DROP TRIGGER IF EXISTS discover_notes_changed;\n"
    "CREATE TRIGGER discover_notes_added AFTER INSERT ON notes BEGIN " KESTRIN_COUNT_NOTE_CHANGE " END;\n"
    "CREATE TRIGGER discover_notes_removed AFTER DELETE ON notes BEGIN " KESTRIN_COUNT_NOTE_CHANGE " END;\n"
    "CREATE TRIGGER discover_notes_changed AFTER UPDATE ON notes BEGIN " KESTRIN_COUNT_NOTE_CHANGE " END;";

// Answers kept at most: a few rounds of Discover's picks.
constexpr int kKeptAnswers = 64;

// The counts a kept answer holds for: 0 for one not counted yet (a count
// starts above 0).
struct Stamp {
    std::int64_t notes = 0;
    std::int64_t chunks = 0;
};

bool triggersThere(SQLite& sql)
{
    const QList<SQLRow> rows =
        sql.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                                 "('discover_notes_added','discover_notes_removed','discover_notes_changed')"));
    return !rows.isEmpty() && sql::toInt(rows.front().value(0)) == 3
           && !sql.query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='discover_searches'")).isEmpty();
}

Stamp stampOf(SQLite& sql)
{
    Stamp s;
    sql.forEachRow(
        QStringLiteral("SELECT k, CAST(v AS INTEGER) FROM meta WHERE k IN ('notes_version','chunks_version')"),
        [&s](const SQLRowView& row) {
            (row.text(0) == QLatin1String("notes_version") ? s.notes : s.chunks) = row.integer(1);
        });
    return s;
}

QByteArray encode(const NotesDB::Related& r)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(r.hits.size());
    for (const Hit& h : r.hits)
        s << h.id << h.score;
    s << quint32(r.scores.size());
    for (auto it = r.scores.cbegin(); it != r.scores.cend(); ++it)
        s << it.key() << double(it.value());
    return out;
}

std::optional<NotesDB::Related> decode(const QByteArray& bytes)
{
    NotesDB::Related r;
    QDataStream s(bytes);
    quint32 n = 0;
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        Hit h;
        s >> h.id >> h.score;
        r.hits.append(h);
    }
    s >> n;
    for (quint32 i = 0; i < n && s.status() == QDataStream::Ok; ++i) {
        QString id;
        double score = 0;
        s >> id >> score;
        r.scores.insert(id, float(score));
    }
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    return r;
}

} // namespace

NotesDB::Related NotesDB::relatedKept(const QString& text, const QString& words, int k, int limit, bool* fromKept)
{
    lock.assertHeld();
    if (fromKept)
        *fromKept = false;
    if (!sql)
        return {};
    const QString program = QCoreApplication::applicationVersion();
    const std::int64_t key =
        std::int64_t(factsHash(QStringLiteral("%1\x1f%2\x1f%3\x1f%4").arg(text, words).arg(k).arg(limit)));

    // Until the triggers count the notes' changes, nothing kept holds.
    bool counting = false;
    try {
        counting = triggersThere(*sql);
        if (!counting) {
            Transaction transaction(*sql);
            sql->execUTF8(kSearchesTable);
            sql->execUTF8(kNoteTriggers);
            sql->exec(QStringLiteral("DELETE FROM discover_searches"));
            transaction.commit();
            counting = true;
        }
    } catch (const DBError&) {
        counting = false;
    }
    if (!counting)
        return related(text, words, k, limit);

    // Snippets are not kept: a fresh answer drops them too, so both read alike.
    const auto searchedAnew = [&] {
        Related anew = related(text, words, k, limit);
        for (Hit& h : anew.hits)
            h.snippet.clear();
        return anew;
    };
    // The counts, the kept answer and a fresh search read one state of the index.
    Related out;
    Stamp stamp;
    bool read = false;
    bool wasKept = false;
    try {
        const ReadTransaction snapshot(*sql, QLatin1StringView("kept_related"));
        try {
            stamp = stampOf(*sql);
            std::optional<Related> kept;
            sql->forEachRow(QStringLiteral("SELECT text, words, k, lim, program, notes_version, chunks_version, answer "
                                           "FROM discover_searches WHERE key=?"),
                            {key}, [&](const SQLRowView& row) {
                                if (row.text(0) == text && row.text(1) == words && row.integer(2) == k
                                    && row.integer(3) == limit && row.text(4) == program
                                    && row.integer(5) == stamp.notes && row.integer(6) == stamp.chunks)
                                    kept = decode(row.bytes(7).toByteArray());
                            });
            wasKept = kept.has_value();
            out = wasKept ? std::move(*kept) : searchedAnew();
            read = true;
        } catch (const DBError&) {
        }
    } catch (const DBError&) {
    }
    if (fromKept)
        *fromKept = wasKept;
    if (!read)
        return searchedAnew();
    if (wasKept)
        return out;

    // Kept with the counts it was read at: a change since then, even one
    // made before this write, leaves it unbelieved. Best effort.
    try {
        Transaction transaction(*sql);
        sql->query(QStringLiteral("DELETE FROM discover_searches WHERE notes_version IS NOT ? OR "
                                  "chunks_version IS NOT ? OR program IS NOT ?"),
                   {stamp.notes, stamp.chunks, program});
        sql->query(
            QStringLiteral("INSERT OR REPLACE INTO discover_searches(key, text, words, k, lim, program, "
                           "notes_version, chunks_version, answer, used) VALUES(?,?,?,?,?,?,?,?,?, "
                           "(SELECT coalesce(max(used), 0) + 1 FROM discover_searches))"),
            {key, text, words, std::int64_t(k), std::int64_t(limit), program, stamp.notes, stamp.chunks, encode(out)});
        sql->query(QStringLiteral("DELETE FROM discover_searches WHERE used <= "
                                  "(SELECT max(used) FROM discover_searches) - ?"),
                   {std::int64_t(kKeptAnswers)});
        transaction.commit();
    } catch (const DBError&) {
    }
    return out;
}

} // namespace kestrin
