// The vector scan's scores, whatever way it computes them, are the plain
// in-order 32-bit sums over the stored vectors to the bit, over the shorter
// of the two lengths, and
// it keeps each note's first best chunk — across chunk counts that don't fill
// its groups, short and long vectors, other languages and a note whose chunks
// are not next to each other. A library large enough to be scanned on
// several threads gives what one pass gives, order of equal scores included,
// whether the vectors are kept or read afresh.
#include "notes/index/CodeBlocks.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

float plainDot(const QVector<float>& a, const QVector<float>& b)
{
    float sum = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        sum += a[i] * b[i];
    return sum;
}

struct Expected {
    float score;
    QString text;
};

struct ScanCase {
    int copies; // of the rows below, each with notes of its own
    bool keepsVectors;
};

class SearchScan : public ::testing::TestWithParam<ScanCase> {};

// A chunk to store: its note, language and vector.
struct Row {
    QString note;
    QString lang;
    QVector<float> vec;
};

// Writes `rows` as the chunks of the index at `path`, in this row order,
// their codes in blocks; each row's vector becomes the one as stored, which
// is what searches score.
void writeChunks(const QString& path, QList<Row>& rows)
{
    SQLite sql(path);
    sql.exec("BEGIN");
    std::vector<CodeBlocks::Added> codes;
    for (int i = 0; i < rows.size(); ++i) {
        const VectorBlock::Stored stored = VectorBlock::store(rows[i].vec.constData(), std::size_t(rows[i].vec.size()));
        sql.query("INSERT INTO chunks(id,note_id,idx,lang,text,detail) VALUES(?,?,?,?,?,?)",
                  {std::int64_t(i + 1), rows[i].note, std::int64_t(i), rows[i].lang, QStringLiteral("chunk %1").arg(i),
                   stored.detail});
        codes.push_back({i + 1, rows[i].note.toUtf8(), rows[i].lang.toUtf8(), stored.codes});
        const auto back = VectorBlock::restore(stored.codes, stored.detail);
        rows[i].vec = QVector<float>(back->begin(), back->end());
    }
    CodeBlocks::settle(sql, codes);
    sql.exec("COMMIT");
}

} // namespace

TEST_P(SearchScan, ScoresAreInOrderSumsAndEachNoteKeepsItsFirstBestChunk)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    {
        std::lock_guard guard(db.lock);
        db.setKeepsVectors(GetParam().keepsVectors);
        db.setScanThreads(4); // however busy the machine is
    }
    const QString queryText = QStringLiteral("where did I put the spare keys");
    const auto query = Embedder::vector(queryText);
    ASSERT_TRUE(query.has_value());
    const QVector<float> q = query->vector;

    // Values of very different sizes, so that any other order of addition
    // would round differently somewhere.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    auto vector = [&](qsizetype n) {
        QVector<float> v(n);
        for (float& x : v)
            x = unit(rng) * std::ldexp(1.0f, exponent(rng));
        return v;
    };

    // In the table's row order.
    QList<Row> rows;
    for (int copy = 0; copy < GetParam().copies; ++copy) {
        QList<Row> part;
        // Whole groups of full-length vectors first, then a mix of lengths and languages.
        for (int n = 0; n < 4; ++n)
            for (int c = 0; c < 6; ++c)
                part.append({QStringLiteral("full%1").arg(n), query->language, vector(q.size() + (c == 2 ? 9 : 0))});
        const qsizetype lengths[] = {q.size(), q.size(), q.size() - 1, q.size() + 9, 3, 0, q.size(), q.size()};
        for (int n = 0; n < 8; ++n) {
            for (int c = 0; c < 1 + n % 5; ++c) {
                const qsizetype len = lengths[(n + c) % 8];
                part.append({QStringLiteral("n%1").arg(n), (n + c) % 6 == 5 ? QStringLiteral("xx") : query->language,
                             vector(len)});
            }
        }
        // A tie (the earlier chunk stays), a first chunk at or below -1 (a later one still counts),
        // and a note whose chunks are apart.
        part.append({"tie", query->language, q});
        part.append({"tie", query->language, q});
        QVector<float> below(q.size());
        for (qsizetype i = 0; i < q.size(); ++i)
            below[i] = -4 * q[i];
        part.append({"low", query->language, below});
        part.append({"low", query->language, q});
        part.insert(3, {"apart", query->language, vector(q.size())});
        part.append({"apart", query->language, vector(q.size())});
        for (Row& r : part)
            if (copy > 0)
                r.note += QStringLiteral("#%1").arg(copy);
        // And one note with a chunk in every copy, far apart.
        part.append({"everywhere", query->language, vector(q.size())});
        rows += part;
    }
    // What the scores are computed from: the vectors as stored.
    writeChunks(db.path(), rows);

    QHash<QString, Expected> expected;
    QStringList met; // notes in the order their first counted chunk comes
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].lang != query->language)
            continue;
        const float s = plainDot(q, rows[i].vec);
        const auto it = expected.find(rows[i].note);
        if (it == expected.end()) {
            if (s > -1.0f) {
                expected.insert(rows[i].note, {s, QStringLiteral("chunk %1").arg(i)});
                met.append(rows[i].note);
            }
        } else if (s > it->score) {
            *it = {s, QStringLiteral("chunk %1").arg(i)};
        }
    }
    ASSERT_TRUE(expected.contains("low"));
    ASSERT_EQ(expected.value("tie").text, QStringLiteral("chunk %1").arg(rows.size() / GetParam().copies - 6));
    // Best first; equal scores (every copy's "tie") in the order met.
    std::stable_sort(met.begin(), met.end(),
                     [&](const QString& a, const QString& b) { return expected[a].score > expected[b].score; });

    std::lock_guard guard(db.lock);
    const QList<NotesDB::VectorHit> hits = db.vectorSearch(queryText, -1);
    ASSERT_EQ(hits.size(), expected.size());
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const NotesDB::VectorHit& h = hits[i];
        ASSERT_TRUE(expected.contains(h.id)) << h.id.toStdString();
        EXPECT_EQ(h.score, expected.value(h.id).score) << h.id.toStdString(); // bit for bit
        EXPECT_EQ(h.text, expected.value(h.id).text) << h.id.toStdString();
        EXPECT_EQ(h.id, met[i]) << i;
    }
    // The best few alone: only the notes that may be among them are scored
    // in full, and they are the full list's first few, ties included.
    for (const int k : {1, 3, 10, 40}) {
        const QList<NotesDB::VectorHit> best = db.vectorSearch(queryText, k);
        ASSERT_EQ(best.size(), std::min<qsizetype>(k, hits.size())) << k;
        for (qsizetype i = 0; i < best.size(); ++i) {
            EXPECT_EQ(best[i].id, hits[i].id) << k << " " << i;
            EXPECT_EQ(best[i].score, hits[i].score) << k << " " << i;
        }
    }
    // Again, from what the first search kept or wrote.
    const QList<NotesDB::VectorHit> again = db.vectorSearch(queryText, -1);
    ASSERT_EQ(again.size(), hits.size());
    for (qsizetype i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(again[i].id, hits[i].id) << i;
        EXPECT_EQ(again[i].score, hits[i].score) << i;
        EXPECT_EQ(again[i].text, hits[i].text) << i;
    }
}

// 160 copies hold about 8,000 vectors: enough to be split across threads.
INSTANTIATE_TEST_SUITE_P(Sizes, SearchScan,
                         ::testing::Values(ScanCase{1, true}, ScanCase{1, false}, ScanCase{160, true},
                                           ScanCase{160, false}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             return "Copies" + std::to_string(info.param.copies)
                                    + (info.param.keepsVectors ? "Kept" : "FromFile");
                         });

// A program that searches once keeps no bounds for every note, only the
// notes still in the running as it passes over the codes, each note met as
// runs of adjacent chunks; it reads the codes of those it scores in full
// again, where they lie. Notes whose chunks lie apart, close in score, give
// every k the results the kept vectors give, in one block of codes and in
// several (runs then cross from one block to the next).
TEST(SearchScanOnce, NotesInRunsApartGiveTheBestKOfTheKeptVectors)
{
    const QString queryText = QStringLiteral("where did I put the spare keys");
    const auto query = Embedder::vector(queryText);
    ASSERT_TRUE(query.has_value());
    const QVector<float> q = query->vector;

    // 40 notes of 1 to 5 chunks each (120 chunks), near the query by
    // different amounts; 20 copies of them fill three blocks.
    for (const int copies : {1, 20}) {
        SCOPED_TRACE(copies);
        test::TempDir tmp;
        NotesDB once(tmp.path());
        NotesDB kept(tmp.path());
        {
            std::lock_guard guard(once.lock);
            once.setKeepsVectors(false);
        }
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        // The chunks shuffled so most notes come in several runs.
        QList<Row> rows;
        for (int copy = 0; copy < copies; ++copy) {
            for (int n = 0; n < 40; ++n) {
                const float near = 0.2f + 0.8f * float(n % 7) / 7.0f;
                for (int c = 0; c < 1 + n % 5; ++c) {
                    QVector<float> v(q.size());
                    for (qsizetype d = 0; d < q.size(); ++d)
                        v[d] = near * q[d] + 0.05f * unit(rng);
                    rows.append({QStringLiteral("note%1-%2").arg(n).arg(copy), query->language, v});
                }
            }
        }
        std::shuffle(rows.begin(), rows.end(), rng);
        writeChunks(once.path(), rows);
        const QList<SQLRow> blocks = SQLite(once.path()).query("SELECT count(*) FROM code_blocks");
        ASSERT_EQ(sql::toInt(blocks.front().value(0)), copies == 1 ? 1 : 3);

        std::lock_guard onceGuard(once.lock);
        std::lock_guard keptGuard(kept.lock);
        for (const int k : {1, 2, 3, 5, 8, 13, 40, -1}) {
            const QList<NotesDB::VectorHit> expected = kept.vectorSearch(queryText, k);
            const QList<NotesDB::VectorHit> found = once.vectorSearch(queryText, k);
            ASSERT_EQ(found.size(), expected.size()) << k;
            ASSERT_FALSE(found.isEmpty()) << k;
            for (qsizetype i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].id, expected[i].id) << k << " " << i;
                EXPECT_EQ(found[i].score, expected[i].score) << k << " " << i;
                EXPECT_EQ(found[i].text, expected[i].text) << k << " " << i;
            }
            // With a floor, both list exactly the best k's hits at or above
            // it: a note left unscored for its bound would have been listed.
            // The floors fall among the scores: at one, just above one, and
            // above them all.
            const float top = expected.front().score;
            const float least = expected.back().score;
            for (const float floor :
                 {least, std::nextafter(least, 2.0f), (top + least) / 2, top, std::nextafter(top, 2.0f)}) {
                QList<NotesDB::VectorHit> above = expected;
                above.removeIf([floor](const NotesDB::VectorHit& h) { return h.score < floor; });
                for (NotesDB* db : {&once, &kept}) {
                    const QList<NotesDB::VectorHit> floored = db->vectorSearch(queryText, k, floor);
                    ASSERT_EQ(floored.size(), above.size()) << k << " " << floor;
                    for (qsizetype i = 0; i < floored.size(); ++i) {
                        EXPECT_EQ(floored[i].id, above[i].id) << k << " " << floor << " " << i;
                        EXPECT_EQ(floored[i].score, above[i].score) << k << " " << floor << " " << i;
                        EXPECT_EQ(floored[i].text, above[i].text) << k << " " << floor << " " << i;
                    }
                }
            }
        }
    }
}

// A program that searches once reads a large library's blocks in parts, on
// connections of its own, and lists what one pass over the search's own
// state lists: when another program writes between the search's read and
// the parts', each part is read by the search's connection instead. The
// write puts a note nearer than any at the end of the last block, beside
// the nearest note the search may list: a part read from the newer state
// would rank the newcomer first there and leave that note out.
TEST(SearchScanOnce, PartsReadOnOtherConnectionsListWhatTheSearchsStateHolds)
{
    const QString queryText = QStringLiteral("where did I put the spare keys");
    const auto query = Embedder::vector(queryText);
    ASSERT_TRUE(query.has_value());
    const QVector<float> q = query->vector;

    test::TempDir tmp;
    NotesDB once(tmp.path());
    NotesDB kept(tmp.path());
    {
        std::lock_guard guard(once.lock);
        once.setKeepsVectors(false);
        once.setScanThreads(3);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    QList<Row> rows;
    // Four blocks of codes, read in three parts.
    for (int n = 0; n < 1300; ++n) {
        const float near = 0.2f + 0.5f * float(n % 7) / 7.0f;
        for (int c = 0; c < 1 + n % 4; ++c) {
            QVector<float> v(q.size());
            for (qsizetype d = 0; d < q.size(); ++d)
                v[d] = near * q[d] + 0.05f * unit(rng);
            rows.append({QStringLiteral("note%1").arg(n), query->language, v});
        }
    }
    std::shuffle(rows.begin(), rows.end(), rng);
    // The nearest note, in the last block.
    QVector<float> nearest(q.size());
    for (qsizetype d = 0; d < q.size(); ++d)
        nearest[d] = 0.9f * q[d] + 0.01f * unit(rng);
    rows.append({QStringLiteral("nearest"), query->language, nearest});
    writeChunks(once.path(), rows);
    ASSERT_EQ(sql::toInt(SQLite(once.path()).query("SELECT count(*) FROM code_blocks").front().value(0)), 4);

    QList<NotesDB::VectorHit> expected;
    {
        std::lock_guard guard(kept.lock);
        expected = kept.vectorSearch(queryText, 5);
    }
    ASSERT_EQ(expected.size(), 5);
    ASSERT_EQ(expected.front().id, QStringLiteral("nearest"));

    const auto sameAs = [](const QList<NotesDB::VectorHit>& found, const QList<NotesDB::VectorHit>& want) {
        ASSERT_EQ(found.size(), want.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].id, want[i].id) << i;
            EXPECT_EQ(found[i].score, want[i].score) << i;
            EXPECT_EQ(found[i].text, want[i].text) << i;
        }
    };
    std::lock_guard guard(once.lock);
    for (const int k : {1, 5}) {
        SCOPED_TRACE(k);
        sameAs(once.vectorSearch(queryText, k), expected.mid(0, k));
    }

    // Another program writes once the search has taken its state.
    int writes = 0;
    NotesDB::setBeforeScanParts([&] {
        ++writes;
        SQLite writer(once.path());
        writer.exec("BEGIN IMMEDIATE");
        const std::int64_t chunk = rows.size() + 1;
        const VectorBlock::Stored stored = VectorBlock::store(q.constData(), std::size_t(q.size()));
        writer.query("INSERT INTO chunks(id,note_id,idx,lang,text,detail) VALUES(?,?,0,?,'newcomer',?)",
                     {chunk, QStringLiteral("newcomer"), query->language, stored.detail});
        CodeBlocks::settle(writer, {{chunk, "newcomer", query->language.toUtf8(), stored.codes}});
        writer.exec("COMMIT");
    });
    // The best one alone: a part that took the newcomer in would leave out
    // every other note of its blocks.
    sameAs(once.vectorSearch(queryText, 1), expected.mid(0, 1));
    NotesDB::setBeforeScanParts({});
    EXPECT_EQ(writes, 1);
    // The next search reads the newer state.
    const QList<NotesDB::VectorHit> after = once.vectorSearch(queryText, 2);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].id, QStringLiteral("newcomer"));
    EXPECT_EQ(after[1].id, QStringLiteral("nearest"));
}
