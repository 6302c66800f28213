// Embedder.vector and Embedder.model: language, fallback to English, unit
// length, nothing for empty text, one model per program, any thread.
#include "notes/index/Embedder.h"
#include "notes/index/embedder/SentenceModel.h"

#include <QThread>

#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Exercises Embedder's static calls: vector() turns text into a unit vector with its language,
// model() hands out the shared SentenceModel, and releaseModels() drops it. length() sums in
// double, so that its own rounding doesn't blur the unit-length checks. The loaded model is state
// shared by the whole program, so a test may find it already loaded by an earlier one. The test
// that releases it loads it again before it ends, and no test depends on the order they run in.
double length(const QVector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += double(x) * x;
    return std::sqrt(s);
}

TEST(Embedder, EnglishTextGetsAnEnglishUnitVector)
{
    const std::optional<Embedder::Embedding> e = Embedder::vector(QStringLiteral("How do I reset my router password?"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->language, u"en");
    EXPECT_EQ(e->vector.size(), 512);
    EXPECT_NEAR(length(e->vector), 1.0, 1e-6);
}

TEST(Embedder, OtherLanguagesFallBackToEnglish)
{
    for (const char* text : {"Où est la gare la plus proche ? Je voudrais acheter un billet pour Lyon demain matin.",
                             "Wo ist der nächste Bahnhof? Ich möchte eine Fahrkarte nach Berlin kaufen.",
                             "東京駅までの行き方を教えてください。明日の朝に出発します。"}) {
        const std::optional<Embedder::Embedding> e = Embedder::vector(QString::fromUtf8(text));
        ASSERT_TRUE(e) << text;
        // The language reported is that of the model that made the vector, not that of the text.
        EXPECT_EQ(e->language, u"en") << text;
        EXPECT_NEAR(length(e->vector), 1.0, 1e-6);
    }
    const std::optional<Embedder::Model> fr = Embedder::model(QStringLiteral("fr"));
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->language, u"en");
}

TEST(Embedder, EmptyTextGivesNothing) { EXPECT_FALSE(Embedder::vector(QString())); }

// Which questions the sentence model knows the language of: English, and
// text too short or too mixed to tell; not German, French or Spanish.
TEST(Embedder, KnowsTheLanguagesItHasAModelFor)
{
    // An answer of true also covers text whose language can't be told: the single word "Mikrofon"
    // counts as known, while the full German sentence containing it doesn't.
    const struct {
        const char* text;
        bool known;
    } cases[] = {
        {"Which microphone did I buy for recording the podcast?", true},
        {"Welches Mikrofon habe ich für die Podcast-Aufnahmen gekauft?", false},
        {"Quel micro ai-je acheté pour enregistrer le podcast ?", false},
        {"¿Qué micrófono compré para grabar el pódcast?", false},
        {"Kazuo Ishiguro", true},
        {"Mikrofon", true},
        {"", true},
        {"12 34 56", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Embedder::knowsLanguageOf(QString::fromUtf8(c.text)), c.known) << c.text;
}

TEST(Embedder, ModelIsLoadedOncePerProgramEvenWhenAskedFromManyThreads)
{
    // Each thread writes only its own slot, so no lock is needed, and the slots are read after the
    // joins. A slot stays null if its thread got no model.
    std::vector<SentenceModel*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            const std::optional<Embedder::Model> m =
                Embedder::model(i % 2 ? QStringLiteral("en") : QStringLiteral("de"));
            seen[i] = m ? m->model : nullptr;
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Without this check, six failed loads would all be null and pass as equal.
    ASSERT_NE(seen[0], nullptr);
    for (SentenceModel* m : seen)
        EXPECT_EQ(m, seen[0]);
    EXPECT_EQ(Embedder::model(QStringLiteral("en"))->model, seen[0]);
}

// A program with nothing left to embed lets the model go: one still held
// computes on until dropped, and the next use loads it again, same vectors.
TEST(Embedder, ReleasedModelIsFreedOnceUnheldAndLoadsAgain)
{
    const QString text = QStringLiteral("Ideas for the garden");
    // Besides the plain model pointer, the result carries owner, which keeps the model alive for
    // as long as held exists.
    std::optional<Embedder::Model> held = Embedder::model(QStringLiteral("en"));
    ASSERT_TRUE(held);
    const std::optional<QVector<float>> before = held->model->vectorFor(text);
    ASSERT_TRUE(before);
    // A weak pointer observes the model without keeping it alive, so it can tell when the last
    // owner has gone.
    const std::weak_ptr<SentenceModel> watched = held->owner;
    Embedder::releaseModels();
    // Embedder has let go, but held still owns the model, so it must go on computing.
    EXPECT_EQ(held->model->vectorFor(text), before);
    EXPECT_FALSE(watched.expired());
    // held was the last owner, so dropping it must free the model at once. A copy of the owner
    // kept anywhere else would make the next check fail.
    held.reset();
    EXPECT_TRUE(watched.expired());
    const std::optional<Embedder::Model> again = Embedder::model(QStringLiteral("en"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->model->vectorFor(text), before);
    // After the reload the model is shared again: a second request gets the same owner, not
    // another copy.
    EXPECT_EQ(Embedder::model(QStringLiteral("en"))->owner, again->owner);
}

TEST(Embedder, ConcurrentCallsGiveTheSameVectorsAsSerialOnes)
{
    const QStringList texts = {QStringLiteral("Dentist appointment on Tuesday"), QStringLiteral("Ideas for the garden"),
                               QStringLiteral("Pay the electricity bill"), QStringLiteral("Notes from the book club"),
                               QStringLiteral("Wifi password for the guest network")};
    std::vector<QVector<float>> serial;
    for (const QString& t : texts)
        serial.push_back(Embedder::vector(t)->vector);

    // The outer vector gets its full size before the threads start and isn't resized afterwards;
    // each thread appends only to its own inner list.
    std::vector<std::vector<QVector<float>>> parallel(4);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < parallel.size(); ++k) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 3; ++round) {
                for (const QString& t : texts)
                    parallel[k].push_back(Embedder::vector(t)->vector);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& results : parallel) {
        ASSERT_EQ(results.size(), texts.size() * 3);
        // Each thread goes through the five texts in order, three times, giving 15 results. Result
        // 7 is thus the third text in the second round, and 7 % 5 = 2 finds its serial vector.
        for (std::size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i], serial[i % texts.size()]);
    }
}

TEST(Embedder, UnitLength)
{
    // An empty or all-zero vector has no direction to keep, so there is no result instead of a
    // division by zero. Negative zero counts as zero.
    EXPECT_FALSE(Embedder::unitLength({}));
    EXPECT_FALSE(Embedder::unitLength({0.0f, 0.0f, -0.0f}));
    // The length is sqrt(9 + 16) = 5, which gives 0.6 and -0.8: the signs survive the scaling.
    const std::optional<QVector<float>> v = Embedder::unitLength({3.0f, -4.0f});
    ASSERT_TRUE(v);
    EXPECT_FLOAT_EQ((*v)[0], 0.6f);
    EXPECT_FLOAT_EQ((*v)[1], -0.8f);
    // Squares too small for a float sum to the same nothing.
    EXPECT_FALSE(Embedder::unitLength({1e-30f, 1e-30f}));
}

} // namespace
} // namespace kestrin
