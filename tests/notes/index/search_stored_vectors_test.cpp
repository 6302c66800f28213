// Vectors as the index stores them: codes for the scan and their detail,
// which together give the vector back within a few millionths; codes or
// detail that don't hold together leave that chunk out (or scored on its
// codes) without reading past their end; and a search while another program
// rewrites the chunks gives the results of one state or the other.
#include "notes/index/CodeBlocks.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"
#include "notes/index/VectorBlock.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

const QString kQuery = QStringLiteral("where did I put the spare keys");

QVector<float> vectorOf(const QString& text) { return Embedder::vector(text)->vector; }

// A chunk row as the index writes it, from another connection; `damage`
// makes its codes what another program may have left.
void insertChunk(SQLite& sql, const QString& note, std::int64_t idx, const QString& text, const QVector<float>& v,
                 const std::function<QByteArray(const QByteArray&)>& damage = {})
{
    const VectorBlock::Stored stored = VectorBlock::store(v.constData(), std::size_t(v.size()));
    const QList<SQLRow> row = sql.query("INSERT INTO chunks(note_id,idx,lang,text,detail) VALUES(?,?,'en',?,?) "
                                        "RETURNING id",
                                        {note, idx, text, stored.detail});
    CodeBlocks::settle(sql,
                       {{sql::toInt(row[0][0]), note.toUtf8(), "en", damage ? damage(stored.codes) : stored.codes}});
}

} // namespace

TEST(StoredVectors, CodesAndDetailGiveTheVectorBackWithinTheirBound)
{
    for (const QString& text : {QStringLiteral("The spare keys are in the blue bowl"), QStringLiteral("x")}) {
        const QVector<float> v = vectorOf(text);
        const VectorBlock::Stored stored = VectorBlock::store(v.constData(), std::size_t(v.size()));
        EXPECT_EQ(stored.codes.size(), 8 + v.size());
        EXPECT_EQ(stored.detail.size(), 4 + v.size());
        const auto back = VectorBlock::restore(stored.codes, stored.detail);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(back->size(), std::size_t(v.size()));
        for (qsizetype d = 0; d < v.size(); ++d)
            EXPECT_NEAR((*back)[std::size_t(d)], v[d], 1e-5f) << d;
        // The codes times their scale are within the residual of it.
        float scale, residual;
        std::memcpy(&scale, stored.codes.constData(), 4);
        std::memcpy(&residual, stored.codes.constData() + 4, 4);
        double off = 0;
        for (std::size_t d = 0; d < back->size(); ++d) {
            const double e = double((*back)[d]) - double(scale) * double(std::int8_t(stored.codes[8 + qsizetype(d)]));
            off += e * e;
        }
        EXPECT_LE(std::sqrt(off), double(residual));
    }
    // An empty vector, and one that isn't finite.
    EXPECT_EQ(VectorBlock::restore(VectorBlock::store(nullptr, 0).codes, {})->size(), 0u);
    const float odd[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f};
    const auto restoredOdd = VectorBlock::restore(VectorBlock::store(odd, 3).codes, VectorBlock::store(odd, 3).detail);
    ASSERT_TRUE(restoredOdd.has_value());
    EXPECT_NEAR((*restoredOdd)[0], 1.0f, 1e-5f);
    EXPECT_EQ((*restoredOdd)[1], 0.0f);
}

// Rows damaged by hand or by another program: short codes, a scale that
// isn't a number, detail of the wrong length. The search leaves out what
// can't be scored and still finds the rest.
TEST(StoredVectors, DamagedCodesLeaveTheirChunkOutAndNothingElse)
{
    for (const bool keeps : {true, false}) {
        test::TempDir tmp;
        NotesDB db(tmp.path());
        {
            std::lock_guard guard(db.lock);
            db.setKeepsVectors(keeps);
        }
        {
            SQLite other(db.path());
            insertChunk(other, "keys", 0, "The spare keys are in the blue bowl",
                        vectorOf("The spare keys are in the blue bowl"));
            insertChunk(other, "short", 0, "short codes", vectorOf("I put the spare keys under the mat"),
                        [](const QByteArray&) { return QByteArray::fromHex("000080"); });
            insertChunk(other, "nan", 0, "not a number", vectorOf("spare keys by the door"),
                        [](const QByteArray& codes) { return QByteArray::fromHex("0000c07f00000000") + codes.mid(8); });
            insertChunk(other, "detail", 0, "bad detail", vectorOf("spare keys in the car"));
            other.exec("UPDATE chunks SET detail=substr(detail, 1, 100) WHERE note_id='detail';");
        }
        std::lock_guard guard(db.lock);
        QStringList found;
        for (const NotesDB::VectorHit& h : db.vectorSearch(kQuery, -1)) {
            found << h.id;
            EXPECT_TRUE(std::isfinite(h.score)) << h.id.toStdString();
        }
        found.sort();
        EXPECT_EQ(found, QStringList({"detail", "keys"})) << keeps;
    }
}

// Another program rewriting the chunks while searches run: each search gives
// the results of the table before or after a change, never a mix, whether
// it keeps the vectors between searches or reads them afresh.
TEST(StoredVectors, ASearchWhileAnotherProgramWritesSeesOneStateOrTheOther)
{
    test::TempDir tmp;
    NotesDB reader(tmp.path());
    NotesDB keeper(tmp.path());
    {
        std::lock_guard guard(reader.lock);
        reader.setKeepsVectors(false);
    }
    SQLite other(reader.path());

    const QList<QStringList> states = {
        {"The spare keys are in the blue bowl by the door", "Shopping list: eggs, milk, bread",
         "Keys for the shed hang in the garage"},
        {"Meeting notes about the budget", "I put the spare keys under the mat",
         "Holiday packing list with passport and chargers", "Where are the car keys? In the coat"},
    };
    QList<QList<QVector<float>>> vectors;
    for (const QStringList& texts : states) {
        QList<QVector<float>> v;
        for (const QString& t : texts)
            v.append(vectorOf(t));
        vectors.append(v);
    }
    const auto write = [&](int state) {
        other.exec("BEGIN IMMEDIATE");
        other.exec("DELETE FROM chunks");
        for (int i = 0; i < states[state].size(); ++i)
            insertChunk(other, QStringLiteral("n%1").arg(i % 3), i, states[state][i], vectors[state][i]);
        other.exec("COMMIT");
    };
    const auto search = [&](NotesDB& db) {
        std::lock_guard guard(db.lock);
        return db.vectorSearch(kQuery, 2);
    };
    QList<QList<NotesDB::VectorHit>> expected;
    for (int state = 0; state < 2; ++state) {
        write(state);
        expected.append(search(reader));
        ASSERT_FALSE(expected.back().isEmpty());
    }
    const auto same = [](const QList<NotesDB::VectorHit>& a, const QList<NotesDB::VectorHit>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].score != b[i].score)
                return false;
        return true;
    };

    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int round = 0; round < 60; ++round)
            write(round % 2);
        done = true;
    });
    int searches = 0;
    while (!done || searches < 4) {
        for (NotesDB* db : {&reader, &keeper}) {
            const QList<NotesDB::VectorHit> hits = search(*db);
            EXPECT_TRUE(same(hits, expected[0]) || same(hits, expected[1])) << searches;
        }
        ++searches;
    }
    writer.join();
}
