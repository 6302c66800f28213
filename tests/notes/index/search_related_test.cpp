// One note's neighbours asked at once give what the hybrid search and the
// meaning scores give asked apart: the same hits in the same order with the
// same fused scores, and for each hit the score the list of the closest k
// holds (none when it holds none), bit for bit. The library packs hundreds
// of notes into a narrow range of scores, with exact ties, so that the notes
// at the end of the list can't be told apart by their codes alone.
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"
#include "support/TestSupport.h"

#include <mutex>
#include <random>
#include <string>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Reciprocal-rank fusion as the hybrid search documents it.
QList<Hit> fused(const QStringList& words, const QList<NotesDB::VectorHit>& meaning, int limit)
{
    QList<Hit> out;
    QHash<QString, qsizetype> slot;
    const auto add = [&](const QString& id, int rank) {
        if (!slot.contains(id)) {
            slot.insert(id, out.size());
            out.append(Hit{id, QString(), 0});
        }
        out[slot.value(id)].score += 1.0 / (60 + rank);
    };
    for (int i = 0; i < words.size(); ++i)
        add(words[i], i);
    for (int i = 0; i < meaning.size(); ++i)
        add(meaning[i].id, i);
    std::stable_sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    return out.mid(0, limit);
}

class SearchRelated : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(SearchRelated, AskedAtOnceGivesWhatTheSearchesGiveApart)
{
    test::TempDir tmp;
    NotesDB db(tmp.path());
    {
        std::lock_guard guard(db.lock);
        db.setKeepsVectors(GetParam());
    }
    const QString text = QStringLiteral("planting tomato seedlings in the greenhouse before the frost");
    const auto query = Embedder::vector(text);
    ASSERT_TRUE(query.has_value());

    // Note i leans towards the query less as i grows, by steps far finer
    // than what the 8-bit codes can tell; every seventh note is the one
    // before it again (an exact tie); a few have a second chunk; the words
    // spread the full-text ranks over the whole range.
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const char* const vocabulary[] = {"tomato", "greenhouse", "frost", "seedlings", "compost", "harvest", "basil"};
    QList<NotesDB::NoteVersion> notes;
    QVector<float> previous;
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    for (int i = 0; i < 900; ++i) {
        QVector<float> v(query->vector.size());
        const float lean = 1.0f - float(i) / 1200.0f;
        for (qsizetype d = 0; d < v.size(); ++d)
            v[d] = lean * query->vector[d] + 0.02f * noise(rng);
        if (i % 7 == 6)
            v = previous;
        previous = v;
        QStringList body;
        for (int w = 0; w < 7; ++w)
            for (int r = 0; r < ((i * (w + 3)) % 11 == 0 ? 2 : (i + w) % 4 == 0 ? 1 : 0); ++r)
                body.append(QString::fromLatin1(vocabulary[w]));
        body.append(QStringLiteral("filler words for note %1 of the garden diary").arg(i));
        NotesDB::NoteVersion n;
        n.note = RawNote{QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("Garden %1").arg(i),
                         body.join(u' '),
                         QStringLiteral("Garden"),
                         std::nullopt,
                         {},
                         {}};
        n.created = n.modified = when;
        n.chunks.append({query->language, body.join(u' '), v});
        if (i % 13 == 0) {
            QVector<float> w(v.size());
            for (qsizetype d = 0; d < w.size(); ++d)
                w[d] = 0.5f * v[d] + 0.05f * noise(rng);
            n.chunks.append({query->language, QStringLiteral("second"), w});
        }
        notes.append(n);
    }
    {
        std::lock_guard guard(db.lock);
        db.upsertAll(notes);
    }

    for (const QString& words : {text, QStringLiteral("compost basil harvest")}) {
        std::unique_lock guard(db.lock);
        const QList<Hit> expected = fused(db.ftsSearch(words, 60), db.vectorSearch(text, 60), 60);
        ASSERT_EQ(expected.size(), 60);
        if (words == text) {
            const QList<Hit> hybrid = db.hybridSearch(text, 60);
            ASSERT_EQ(hybrid.size(), expected.size());
            for (qsizetype i = 0; i < hybrid.size(); ++i)
                EXPECT_EQ(hybrid[i].id, expected[i].id) << i;
        }
        // Lists that end just before and just after hits of the full-text
        // half alone, where telling whether a hit is listed is hardest.
        QList<int> ks{0, 1, 59, 60, 61, 150, 400, 401, 600, -1};
        const QList<NotesDB::VectorHit> all = db.vectorSearch(text, -1);
        QHash<QString, int> place;
        for (int i = 0; i < all.size(); ++i)
            place.insert(all[i].id, i);
        for (const Hit& h : expected)
            if (place.value(h.id) >= 60 && ks.size() < 30)
                ks += {place.value(h.id), place.value(h.id) + 1};
        guard.unlock();
        for (const int k : ks) {
            SCOPED_TRACE(words.toStdString() + ", k " + std::to_string(k));
            guard.lock();
            const NotesDB::Related related = db.related(text, words, k, 60);
            guard.unlock(); // vectorScores takes it itself
            ASSERT_EQ(related.hits.size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(related.hits[i].id, expected[i].id) << i;
                EXPECT_EQ(related.hits[i].score, expected[i].score) << i;
            }
            const QHash<QString, float> scores = db.vectorScores(text, k);
            QHash<QString, float> wanted;
            for (const Hit& h : expected)
                if (scores.contains(h.id))
                    wanted.insert(h.id, scores.value(h.id));
            EXPECT_EQ(related.scores, wanted);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, SearchRelated, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Kept" : "FromFile");
});
