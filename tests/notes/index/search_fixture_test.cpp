// The searches of the index on a generated library of 300 notes with real
// sentence vectors, pinned result for result (ids, scores and snippets, in
// order) in tests/data/search-fixture.json. Faster storage or scanning must
// not change a single result; the vectors are stored to a few millionths, so
// the scores of the search by meaning may move by that much, never its order.
#include "notes/index/NotesDB.h"
#include "support/SyntheticIndex.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

const QString kFixture = QStringLiteral("search-fixture.json");

// Snippets are whole chunks: a short digest keeps the golden file small.
QString digest(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}

class SearchFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        buildFixtureIndex(dir->path());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // Every search of one query, as the golden file holds it.
    static QJsonObject results(NotesDB& db, const bench::SyntheticLibrary::Query& q)
    {
        std::lock_guard guard(db.lock);
        QJsonArray fts;
        for (const QString& id : db.ftsSearch(q.text, 60))
            fts.append(id);
        QJsonArray vector;
        for (const NotesDB::VectorHit& h : db.vectorSearch(q.text, 60))
            vector.append(QJsonArray{h.id, double(h.score), digest(h.text)});
        QJsonArray hybrid;
        for (const Hit& h : db.hybridSearch(q.text, 60))
            hybrid.append(QJsonArray{h.id, h.score, digest(h.snippet)});
        QJsonArray candidates;
        for (const auto& [id, score] : db.candidates(q.text, q.terms, q.folders, 300))
            candidates.append(QJsonArray{id, score});
        return {{"fts", fts}, {"vector", vector}, {"hybrid", hybrid}, {"candidates", candidates}};
    }

    static TempDir* dir;
};

TempDir* SearchFixture::dir = nullptr;

TEST_F(SearchFixture, EverySearchGivesThePinnedResults)
{
    NotesDB db(dir->path());
    QJsonObject actual;
    for (const auto& q : bench::SyntheticLibrary::queries())
        actual.insert(q.text, results(db, q));
    if (writingFixtures()) {
        writeFixture(kFixture, actual);
        GTEST_SKIP() << "wrote " << kFixture.toStdString();
    }
    const QJsonObject pinned = readFixture(kFixture);
    ASSERT_EQ(pinned.size(), bench::SyntheticLibrary::queries().size()) << "missing " << kFixture.toStdString();
    for (const auto& q : bench::SyntheticLibrary::queries()) {
        for (const char* kind : {"fts", "vector", "hybrid", "candidates"}) {
            QJsonArray want = pinned.value(q.text).toObject().value(QLatin1String(kind)).toArray();
            QJsonArray got = actual.value(q.text).toObject().value(QLatin1String(kind)).toArray();
            if (QLatin1String(kind) == QLatin1String("vector")) {
                // Scores within 1e-5 of the pinned ones count as those.
                for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i) {
                    QJsonArray w = want[i].toArray(), g = got[i].toArray();
                    if (std::fabs(w[1].toDouble() - g[1].toDouble()) <= 1e-5) {
                        g[1] = w[1];
                        got[i] = g;
                    }
                }
            }
            EXPECT_EQ(QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString(),
                      QJsonDocument(want).toJson(QJsonDocument::Compact).toStdString())
                << kind << " of \"" << q.text.toStdString() << "\"";
        }
    }
}

// A second index object reads the same file afresh (no cache carried over)
// and finds the same.
TEST_F(SearchFixture, AFreshIndexObjectFindsTheSame)
{
    const auto& q = bench::SyntheticLibrary::queries().front();
    NotesDB first(dir->path());
    const QJsonObject a = results(first, q);
    NotesDB second(dir->path());
    EXPECT_EQ(results(second, q), a);
}

} // namespace
} // namespace kestrin::test
