// Discover's facts of each note, kept in the index so that a launch reads
// them back instead of masking and counting the words of every note again.
// Their tables are made by the first write: a program that only reads never
// changes the file for them. A note's row is named by the notes table's row
// number (a few bytes, where its id takes dozens), checked against a hash of
// the id it was kept for; its stems are numbers into a table of words, in
// ascending order, each stored as its distance from the one before.
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace kestrin {

namespace {

const char* const kFactsTables =
    "CREATE TABLE IF NOT EXISTS discover_words(id INTEGER PRIMARY KEY, word TEXT NOT NULL UNIQUE);\n"
    "CREATE TABLE IF NOT EXISTS discover_facts(note INTEGER PRIMARY KEY, id_hash INTEGER, created INTEGER, "
    "modified INTEGER, body_size INTEGER, title_hash INTEGER, secret INTEGER, created_day INTEGER, stems BLOB, "
    "list_items INTEGER, list_short INTEGER, list_length INTEGER, may_link INTEGER);";

// Home's columns, which a table made before them gains at the next write.
const char* const kHomeColumns[] = {"list_items", "list_short", "list_length", "may_link"};

const QString kZoneKey = QStringLiteral("discover_zone");
const QString kHomeRulesKey = QStringLiteral("discover_home_rules");
const QString kMaskRulesKey = QStringLiteral("discover_mask_rules");
// The words' counts of notes hold for the rows counted when this key names
// the rules of the facts (the version that kept both).
const QString kCountsKey = QStringLiteral("discover_counts");

// Sorted numbers as the distances between them, 7 bits a byte.
QByteArray packStems(std::vector<std::int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    // Gaps from 0 up: the words' ids are rowids, never negative.
    Q_ASSERT(ids.empty() || ids.front() >= 0);
    QByteArray out;
    out.reserve(qsizetype(ids.size()) * 2);
    std::int64_t last = 0;
    for (const std::int64_t id : ids) {
        auto gap = quint64(id - last);
        last = id;
        do {
            const auto byte = char(gap & 0x7f);
            gap >>= 7;
            out.append(gap ? char(byte | 0x80) : byte);
        } while (gap);
    }
    return out;
}

} // namespace

bool NotesDB::unpackDiscoverStems(QByteArrayView bytes, std::size_t words, std::vector<quint32>& out)
{
    // Each number ends in a byte without the high bit: held at its size,
    // with no room left over, since a library keeps one list per note.
    // Counted eight bytes at a time, and a number of one byte (most gaps
    // between a note's stems) read at once: a launch reads every note's.
    constexpr quint64 highBits = 0x8080808080808080ULL;
    constexpr quint64 lowBits = 0x0101010101010101ULL;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    std::size_t numbers = 0;
    for (; end - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        // The bytes that end a number, a 1 in each byte's low bit, summed
        // into the top byte by one multiplication: without the processor's
        // own count, qPopulationCount is a call into the compiler's library.
        numbers += std::size_t((((~word & highBits) >> 7) * lowBits) >> 56);
    }
    for (; at < end; ++at)
        numbers += (quint8(*at) & 0x80) == 0;
    const std::size_t from = out.size();
    out.resize(from + numbers);
    quint32* into = out.data() + from;
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const auto* const stop = p + bytes.size();
    quint64 last = 0;
    while (p < stop) {
        // Most gaps take one byte: read whole, without the loop below.
        quint64 gap = *p++;
        if (gap >= 0x80) {
            gap &= 0x7f;
            quint8 byte;
            int shift = 7;
            do {
                if (p == stop || shift > 56)
                    return out.resize(from), false;
                byte = *p++;
                gap |= quint64(byte & 0x7f) << shift;
                shift += 7;
            } while (byte & 0x80);
        }
        last += gap;
        if (last >= words)
            return out.resize(from), false;
        *into++ = quint32(last);
    }
    return true;
}

namespace {

std::optional<std::int64_t> msOf(const QDateTime& d)
{
    if (!d.isValid())
        return std::nullopt;
    return d.toMSecsSinceEpoch();
}

QDateTime dateOf(const SQLRowView& row, int column)
{
    return row.isNull(column) ? QDateTime() : QDateTime::fromMSecsSinceEpoch(row.integer(column), Qt::UTC);
}

} // namespace

quint64 NotesDB::factsHash(QStringView text)
{
    // FNV-1a over the UTF-16 units: the same in every program and version.
    quint64 h = 14695981039346656037ull;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h;
}

NotesDB::KeptDiscoverFacts NotesDB::keptDiscoverFacts()
{
    lock.assertHeld();
    const std::optional<ListedRows> listed = std::exchange(listedRows, std::nullopt);
    factsRead = true;
    KeptDiscoverFacts kept;
    try {
        if (sql->query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='discover_facts'")).isEmpty())
            return {};
        const auto metaText = [this](const QString& key) { return meta(key).value_or(QString()).toUtf8(); };
        kept.zone = metaText(kZoneKey);
        kept.homeRules = metaText(kHomeRulesKey);
        kept.maskRules = metaText(kMaskRulesKey);
        // The counts are taken only as the version that kept the facts kept
        // them: a program that keeps none leaves rows it wrote uncounted.
        bool counted = !kept.maskRules.isEmpty() && metaText(kCountsKey) == kept.maskRules
                       && sql->hasColumn("discover_words", "notes") && sql->hasColumn("discover_facts", "counted");
        sql->forEachRow(counted ? QStringLiteral("SELECT id, word, notes FROM discover_words ORDER BY id")
                                : QStringLiteral("SELECT id, word FROM discover_words ORDER BY id"),
                        [&kept, counted](const SQLRowView& row) {
                            const std::int64_t id = row.integer(0);
                            if (id < 0 || id > (std::int64_t(1) << 30))
                                return;
                            kept.words.resize(std::max(kept.words.size(), qsizetype(id + 1)));
                            kept.words[qsizetype(id)] = row.text(1);
                            if (counted) {
                                kept.counts.resize(std::size_t(kept.words.size()));
                                kept.counts[std::size_t(id)] = int(row.integer(2));
                            }
                        });
        const std::size_t words = std::size_t(kept.words.size());
        kept.counts.resize(counted ? words : 0);
        // Home's columns as the table has them: NULL for those it was made without.
        QString home;
        for (const char* column : kHomeColumns)
            home += sql->hasColumn("discover_facts", column) ? QStringLiteral(", f.%1").arg(QLatin1String(column))
                                                             : QStringLiteral(", NULL");
        home += counted ? QStringLiteral(", f.counted, f.note") : QStringLiteral(", NULL, f.note");
        // What a note counted is taken off when its row is kept for another
        // note or for none: matched by row, both come in the one read; joined,
        // the rows read with a note, and then those without (by `seen`).
        std::vector<std::int64_t> seen;
        const auto takeOff = [&kept, &counted, words](std::int64_t note, std::int64_t idHash, QByteArrayView packed) {
            std::vector<quint32> stems;
            if (!unpackDiscoverStems(packed, words, stems))
                counted = false;
            for (const quint32 stem : stems)
                --kept.counts[stem];
            kept.lowered.insert(kept.lowered.end(), stems.cbegin(), stems.cend());
            kept.uncount.emplace_back(note, idHash);
        };
        // By row, to the notes as listed, while the table holds just those;
        // else joined from the notes' heads where the index has them: a
        // note's row with its body would be read for its id alone.
        const bool byRow =
            listed && listed->writes == sql->writesCounted() && dataVersion() == std::optional(listed->dataVersion);
        sql->forEachRow(
            QStringLiteral("SELECT %3, f.id_hash, f.created, f.modified, f.body_size, f.title_hash, f.secret, "
                           "f.created_day, f.stems%1 FROM %2")
                .arg(home,
                     byRow   ? QStringLiteral("discover_facts f")
                     : heads ? QStringLiteral("notes n INDEXED BY notes_heads JOIN discover_facts f ON f.note = "
                                              "n.rowid")
                             : QStringLiteral("discover_facts f JOIN notes n ON n.rowid = f.note"),
                     byRow ? QStringLiteral("NULL") : QStringLiteral("n.id")),
            [&](const SQLRowView& row) {
                DiscoverFacts f;
                quint64 idHash = 0;
                if (byRow) {
                    const std::int64_t note = row.integer(14);
                    const ListedRow* listedRow = listed->find(note);
                    if (!listedRow) {
                        // No note has the row: what the join leaves out.
                        if (counted && row.integer(13) == 1)
                            takeOff(note, row.integer(1), row.bytes(8));
                        return;
                    }
                    f.id = listedRow->id;
                    idHash = listedRow->idHash;
                } else {
                    f.id = row.text(0);
                    idHash = factsHash(f.id);
                }
                f.counted = counted && row.integer(13) == 1;
                if (counted) {
                    if (row.isNull(13))
                        counted = false; // written by a program that keeps no counts
                    if (!byRow)
                        seen.push_back(row.integer(14));
                }
                if (quint64(row.integer(1)) != idHash) {
                    if (f.counted) // kept for a note since gone
                        takeOff(row.integer(14), row.integer(1), row.bytes(8));
                    return;
                }
                f.created = dateOf(row, 2);
                f.modified = dateOf(row, 3);
                f.bodySize = row.integer(4);
                f.titleHash = quint64(row.integer(5));
                f.secret = row.integer(6) != 0;
                f.createdOn = QDate::fromJulianDay(row.integer(7));
                const QByteArrayView stems = row.bytes(8);
                f.packed = QByteArray(stems.data(), stems.size());
                if (!row.isNull(9) && !row.isNull(10) && !row.isNull(11)) {
                    const std::int64_t items = row.integer(9), shortItems = row.integer(10), length = row.integer(11);
                    // Numbers no list holds are worked out again.
                    if (items >= 0 && items <= INT32_MAX && shortItems >= 0 && shortItems <= items && length >= 0)
                        f.list = ListShape{qint32(items), qint32(shortItems), length};
                }
                if (!row.isNull(12))
                    f.mayHoldLink = row.integer(12) != 0;
                f.row = row.integer(14);
                kept.notes.push_back(std::move(f));
            });
        // Rows of notes gone: looked for only when the table holds more rows than were read.
        if (counted && !byRow
            && sql->query(QStringLiteral("SELECT count(*) FROM discover_facts")).value(0).value(0)
                   != SQLValue(std::int64_t(seen.size()))) {
            std::sort(seen.begin(), seen.end());
            sql->forEachRow(QStringLiteral("SELECT note, id_hash, stems FROM discover_facts WHERE counted=1"),
                            [&](const SQLRowView& row) {
                                if (!std::binary_search(seen.cbegin(), seen.cend(), row.integer(0)))
                                    takeOff(row.integer(0), row.integer(1), row.bytes(2));
                            });
        }
        if (std::any_of(kept.counts.cbegin(), kept.counts.cend(), [](int n) { return n < 0; }))
            counted = false;
        if (!counted)
            kept.forgetCounts();
    } catch (const DBError&) {
        return {};
    }
    return kept;
}

NotesDB::CountsKept NotesDB::keepDiscoverFacts(const std::vector<DiscoverFacts*>& changed, const QList<QString>& words,
                                               const QByteArray& zone, const QByteArray& homeRules,
                                               const QByteArray& maskRules, const DiscoverCounts& counts)
{
    lock.assertHeld();
    sql->execUTF8(kFactsTables);
    Transaction transaction(*sql);
    // Counts changed since a read only add up on the counts that read
    // found, kept by the same rules; the file may have been made anew since.
    const bool here = counts.all || meta(kCountsKey) == QString::fromUtf8(maskRules);
    for (const char* column : kHomeColumns)
        if (!sql->hasColumn("discover_facts", column))
            sql->exec(QStringLiteral("ALTER TABLE discover_facts ADD COLUMN %1 INTEGER").arg(QLatin1String(column)));
    if (!sql->hasColumn("discover_facts", "counted"))
        sql->exec(QStringLiteral("ALTER TABLE discover_facts ADD COLUMN counted INTEGER"));
    if (!sql->hasColumn("discover_words", "notes"))
        sql->exec(QStringLiteral("ALTER TABLE discover_words ADD COLUMN notes INTEGER"));
    // What Home found by other rules than the caller's is forgotten, not
    // passed off as found by these.
    if (meta(kHomeRulesKey) != QString::fromUtf8(homeRules))
        sql->exec(QStringLiteral("UPDATE discover_facts SET list_items=NULL, list_short=NULL, list_length=NULL, "
                                 "may_link=NULL WHERE list_items IS NOT NULL OR may_link IS NOT NULL"));
    // Whether a note holds a secret, judged by other rules than the
    // caller's, may be wrong both ways: every note's facts are forgotten,
    // to be worked out again, rather than kept beside ones judged anew.
    if (meta(kMaskRulesKey) != QString::fromUtf8(maskRules))
        sql->exec(QStringLiteral("DELETE FROM discover_facts"));
    if (counts.all) {
        sql->exec(QStringLiteral("UPDATE discover_facts SET counted=0 WHERE counted IS NOT 0"));
        sql->exec(QStringLiteral("UPDATE discover_words SET notes=NULL WHERE notes IS NOT NULL"));
    }
    // The caller's numbers for the words, as this file numbers them.
    QHash<QString, std::int64_t> numbered;
    sql->forEachRow(QStringLiteral("SELECT id, word FROM discover_words"),
                    [&numbered](const SQLRowView& row) { numbered.insert(row.text(1), row.integer(0)); });
    std::vector<std::int64_t> number(std::size_t(words.size()), -1);
    SQLite::Statement addWord(*sql, QStringLiteral("INSERT INTO discover_words(word) VALUES(?) RETURNING id"));
    const auto numberOf = [&](quint32 stem) {
        if (stem >= number.size())
            throw DBError(QStringLiteral("A stem outside the words given."));
        std::int64_t& n = number[stem];
        if (n < 0) {
            const QString& word = words[qsizetype(stem)];
            const auto it = numbered.constFind(word);
            if (it != numbered.cend())
                n = *it;
            else
                addWord.forEachRow({word}, [&n](const SQLRowView& row) { n = row.integer(0); });
            numbered.insert(word, n);
        }
        return n;
    };
    SQLite::Statement keep(
        *sql, QStringLiteral("INSERT OR REPLACE INTO discover_facts(note, id_hash, created, modified, body_size, "
                             "title_hash, secret, created_day, stems, list_items, list_short, list_length, "
                             "may_link, counted) SELECT rowid, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? FROM notes "
                             "WHERE id=? RETURNING note"));
    SQLite::Statement uncount(*sql, QStringLiteral("UPDATE discover_facts SET counted=0 WHERE note=? AND id_hash=?"));
    const auto orNull = [](std::optional<std::int64_t> v) { return v ? SQLValue(*v) : SQLValue(); };
    bool whole = true;
    for (DiscoverFacts* f : changed) {
        const std::int64_t idHash = std::int64_t(factsHash(f->id));
        std::vector<std::int64_t> ids;
        ids.reserve(f->stems.size());
        for (const quint32 stem : f->stems)
            ids.push_back(numberOf(stem));
        const QByteArray stems = packStems(std::move(ids));
        const auto listed = [&f](auto part) { return f->list ? SQLValue(std::int64_t((*f->list).*part)) : SQLValue(); };
        std::int64_t row = 0;
        keep.forEachRow({idHash, orNull(msOf(f->created)), orNull(msOf(f->modified)), std::int64_t(f->bodySize),
                         std::int64_t(f->titleHash), std::int64_t(f->secret ? 1 : 0),
                         std::int64_t(f->createdOn.toJulianDay()), stems, listed(&ListShape::items),
                         listed(&ListShape::shortItems), listed(&ListShape::length),
                         f->mayHoldLink ? SQLValue(std::int64_t(*f->mayHoldLink ? 1 : 0)) : SQLValue(),
                         std::int64_t(f->counted ? 1 : 0), f->id},
                        [&row](const SQLRowView& r) { row = r.integer(0); });
        // The row kept before, when the note has gone or moved to another
        // row since, counts no more; a note gone that the caller still
        // counts has no row to say so.
        if (f->row != 0 && f->row != row)
            uncount.forEachRow({f->row, idHash}, [](const SQLRowView&) {});
        if (row != 0)
            f->row = row;
        else if (f->counted)
            whole = false;
    }
    for (const auto& [row, idHash] : counts.uncount)
        uncount.forEachRow({row, idHash}, [](const SQLRowView&) {});
    SQLite::Statement count(*sql, QStringLiteral("UPDATE discover_words SET notes=? WHERE id=?"));
    for (const auto& [stem, notes] : counts.changed)
        count.forEachRow({std::int64_t(notes), numberOf(stem)}, [](const SQLRowView&) {});
    recordMeta(kZoneKey, QString::fromUtf8(zone));
    recordMeta(kHomeRulesKey, QString::fromUtf8(homeRules));
    recordMeta(kMaskRulesKey, QString::fromUtf8(maskRules));
    recordMeta(kCountsKey, whole && here && counts.trusted ? QString::fromUtf8(maskRules) : QString());
    transaction.commit();
    if (!whole)
        return CountsKept::noteGone;
    // Counts the caller no longer vouches for need not be written whole.
    return here || !counts.trusted ? CountsKept::whole : CountsKept::notHere;
}

void NotesDB::forgetDiscoverFactsOfNotesGone()
{
    lock.assertHeld();
    if (sql->query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='discover_facts'")).isEmpty())
        return;
    sql->exec(QStringLiteral("DELETE FROM discover_facts WHERE note NOT IN (SELECT rowid FROM notes)"));
}

} // namespace kestrin
