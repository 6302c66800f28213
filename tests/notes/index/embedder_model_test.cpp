// The sentence model against vectors written by the reference runtime
// (tests/data/embedding-golden.json, made by tools/embedding-golden), and the
// properties search relies on: paraphrases score above unrelated texts.
#include "notes/index/embedder/SentenceModel.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs the shipped sentence model against stored reference results and against itself.
// goldenCases() reads texts with their expected tokens and vectors, and cosine() compares a
// computed vector with a stored one. dot() compares two computed vectors, whose unit length makes
// the product their cosine. SentenceModelTest loads one model for the whole suite, so its tests
// share that model and must not change or delete it. The threading tests compare vectors exactly,
// while the reference and paraphrase tests allow a margin.
struct GoldenCase {
    QString text;
    std::vector<std::int32_t> tokens;
    std::vector<double> vector;
};

// An unreadable file or broken JSON gives an empty list rather than an error; the caller's check
// for at least ten cases turns that into a failure instead of a test that passes without comparing
// anything.
std::vector<GoldenCase> goldenCases()
{
    QFile f(test::testDataDir() + QStringLiteral("/embedding-golden.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<GoldenCase> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value(u"cases").toArray()) {
        const QJsonObject o = v.toObject();
        GoldenCase c;
        c.text = o.value(u"text").toString();
        for (const QJsonValue& t : o.value(u"tokens").toArray())
            c.tokens.push_back(t.toInt());
        for (const QJsonValue& x : o.value(u"vector").toArray())
            c.vector.push_back(x.toDouble());
        out.push_back(std::move(c));
    }
    return out;
}

// Only the elements both vectors have are compared, so the caller checks that the sizes match
// first. An all-zero vector gives 0/0, a NaN, which fails the caller's threshold as it should.
double cosine(const QVector<float>& a, const std::vector<double>& b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < b.size() && i < std::size_t(a.size()); ++i) {
        dot += a[qsizetype(i)] * b[i];
        na += double(a[qsizetype(i)]) * a[qsizetype(i)];
        nb += b[i] * b[i];
    }
    return dot / std::sqrt(na * nb);
}

// The index runs over a, so b must be at least as long.
double dot(const QVector<float>& a, const QVector<float>& b)
{
    double d = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        d += double(a[i]) * b[i];
    return d;
}

class SentenceModelTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, not before each one, so the model files are read a
    // single time for the shared instance.
    static void SetUpTestSuite()
    {
        QString error;
        // release() hands the model over to the raw static pointer; from here TearDownTestSuite is
        // what frees it.
        model_ = SentenceModel::load(test::shareDir() + QStringLiteral("/sentence-model"), &error).release();
        ASSERT_NE(model_, nullptr) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete model_;
        model_ = nullptr;
    }
    static SentenceModel* model_;
};
SentenceModel* SentenceModelTest::model_ = nullptr;

TEST_F(SentenceModelTest, ReadsTheGraphsShape)
{
    EXPECT_EQ(model_->maxTokens(), 128);
    EXPECT_EQ(model_->dimension(), 512);
    EXPECT_EQ(model_->tokenizer().size(), 8000);
}

TEST_F(SentenceModelTest, MatchesTheReferenceTokensAndVectors)
{
    const std::vector<GoldenCase> cases = goldenCases();
    ASSERT_GE(cases.size(), 10u);
    // Every kernel this processor runs for the weight products.
    std::vector<std::unique_ptr<SentenceModel>> models;
    for (PackedMatrix::Kernel k : {PackedMatrix::Kernel::Portable, PackedMatrix::Kernel::Avx2}) {
        // The best kernel is left out because model_, loaded without naming a kernel, stands for
        // it. Where Avx2 is the best, only Portable is loaded here; where Portable is the best,
        // nothing is.
        if (PackedMatrix::runs(k) && k != PackedMatrix::bestKernel())
            models.push_back(SentenceModel::load(test::shareDir() + QStringLiteral("/sentence-model"), nullptr, k));
    }
    // model_ belongs to the suite and the others to models above, so this list only borrows
    // pointers and models must outlive it.
    std::vector<SentenceModel*> all = {model_};
    for (const auto& m : models) {
        ASSERT_NE(m, nullptr);
        all.push_back(m.get());
    }
    for (SentenceModel* m : all) {
        for (const GoldenCase& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            // Tokens are compared exactly and before the vector, so a failure shows whether the
            // tokenizer or the arithmetic went astray.
            EXPECT_EQ(m->tokenizer().encode(c.text), c.tokens);
            const std::optional<QVector<float>> v = m->vectorFor(c.text);
            ASSERT_TRUE(v);
            ASSERT_EQ(std::size_t(v->size()), c.vector.size());
            // The cosine ignores length, so this checks direction only;
            // VectorsHaveUnitLengthAndRepeat covers the length.
            EXPECT_GE(cosine(*v, c.vector), 0.9999);
        }
    }
}

TEST_F(SentenceModelTest, ReadsOnlyTheFirst128Tokens)
{
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("The committee reviewed item %1 of the agenda. ").arg(i);
    const std::vector<std::int32_t> all = model_->tokenizer().encode(longText);
    // Makes sure the text really is longer than the limit; otherwise the checks on the cut would
    // prove nothing. It also keeps std::equal below within the bounds of all.
    ASSERT_GT(all.size(), 200u);
    const std::vector<std::int32_t> cut = model_->tokens(longText);
    ASSERT_EQ(cut.size(), 128u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), all.begin()));
    // Text after the cut changes nothing.
    const QVector<float> a = *model_->vectorFor(longText);
    const QVector<float> b = *model_->vectorFor(longText + QStringLiteral(" Entirely different closing words."));
    EXPECT_EQ(a, b);
}

TEST_F(SentenceModelTest, VectorsHaveUnitLengthAndRepeat)
{
    // Text without a single ordinary word, such as an emoji or two tabs, still gets a vector. Only
    // the empty string at the end gets none.
    for (const QString& text : {QStringLiteral("x"), QStringLiteral("Meeting notes from Monday"), QStringLiteral("🎉"),
                                QStringLiteral("\t\t")}) {
        const std::optional<QVector<float>> v = model_->vectorFor(text);
        ASSERT_TRUE(v) << text.toStdString();
        EXPECT_NEAR(dot(*v, *v), 1.0, 1e-5);
        EXPECT_EQ(*v, *model_->vectorFor(text)) << "the buffers must not leak state between calls";
    }
    EXPECT_FALSE(model_->vectorFor(QString()));
}

// Threads share one model's weights and compute in buffers of their own: eight
// at once give each text the vector one thread gives it, to the bit.
TEST_F(SentenceModelTest, ManyThreadsAtOnceGiveTheSameVectors)
{
    QStringList texts;
    for (int i = 0; i < 48; ++i)
        texts << QStringLiteral("Note %1: call the plumber about the boiler, then buy %2 eggs.").arg(i).arg(i % 7);
    // These come from one thread before the others start, and serve as the expected values.
    std::vector<QVector<float>> alone;
    for (const QString& t : texts)
        alone.push_back(*model_->vectorFor(t));

    // Sized in advance so that each thread writes to elements of its own and no lock is needed;
    // appending from several threads would race.
    std::vector<QVector<float>> together(std::size_t(texts.size()));
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            // Thread k takes every eighth text starting at k: thread 3 does 3, 11, 19, 27, 35 and
            // 43. k is captured by value because the loop goes on changing it.
            for (qsizetype i = k; i < texts.size(); i += 8)
                together[std::size_t(i)] = *model_->vectorFor(texts[i]);
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(together[i], alone[i]) << texts[qsizetype(i)].toStdString();
}

// A thread's buffers grow with the longest text it has embedded; the bits of
// a vector must not depend on which that was.
TEST_F(SentenceModelTest, AVectorDoesNotDependOnWhatItsThreadEmbeddedBefore)
{
    QString longText;
    // tokens() stops at maxTokens(), so the loop ends once the text fills the model's whole input.
    while (model_->tokens(longText).size() < std::size_t(model_->maxTokens()))
        longText += QStringLiteral("The plumber comes on Tuesday to look at the boiler and the kitchen sink. ");
    QStringList texts = {QStringLiteral("budget"), QStringLiteral("kitchen budget for March"), longText};
    // Gives texts of 5, 16, 27, 38, 49 and 60 words, so that lengths between the shortest and the
    // longest are tried too.
    for (int words = 5; words <= 60; words += 11) {
        QString t;
        for (int i = 0; i < words; ++i)
            t += QStringLiteral("word%1 ").arg(i % 9);
        texts << t;
    }
    // Embeds the texts in order on a thread that has embedded nothing before. The join comes
    // before the return, so out is complete and the captured references are still valid.
    const auto onNewThread = [&](const QStringList& order) {
        std::vector<QVector<float>> out;
        std::thread([&] {
            for (const QString& t : order)
                out.push_back(*model_->vectorFor(t));
        }).join();
        return out;
    };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QVector<float> fresh = onNewThread({texts[i]}).front();
        // The long text leaves buffers larger than this text needs; on the next line the short one
        // leaves buffers that a longer text must grow. Both have to agree exactly with the thread
        // that saw nothing else.
        EXPECT_EQ(onNewThread({longText, texts[i]}).back(), fresh) << "after a long text: " << i;
        EXPECT_EQ(onNewThread({QStringLiteral("budget"), texts[i]}).back(), fresh) << "after a short text: " << i;
    }
}

TEST_F(SentenceModelTest, ParaphrasesScoreAboveUnrelatedTexts)
{
    struct Pair {
        const char* a;
        const char* b;
    };
    const Pair paraphrases[] = {
        {"How do I reset my router password?", "I forgot the password of my wifi router, how can I change it?"},
        {"The meeting was moved to Friday afternoon.", "We rescheduled the meeting for Friday after lunch."},
        {"Buy milk, eggs and bread at the supermarket.", "Shopping list: bread, eggs, milk."},
        {"My flight to Paris leaves at 7 in the morning.", "The plane to Paris departs at 7 am."},
    };
    const char* unrelated[] = {
        "The mitochondria is the powerhouse of the cell.",
        "Chocolate chip cookie recipe with brown butter.",
        "Quarterly tax filing deadline for small businesses.",
        "The goalkeeper saved a penalty in the final minute.",
    };
    for (const Pair& p : paraphrases) {
        SCOPED_TRACE(p.a);
        const QVector<float> a = *model_->vectorFor(QString::fromUtf8(p.a));
        const double close = dot(a, *model_->vectorFor(QString::fromUtf8(p.b)));
        for (const char* u : unrelated) {
            const double far = dot(a, *model_->vectorFor(QString::fromUtf8(u)));
            // A paraphrase must beat each of the four unrelated texts by 0.2, not merely their
            // average, so one stray high score fails the pair.
            EXPECT_GT(close, far + 0.2) << u;
        }
    }
}

TEST(SentenceModelLoad, ReportsAMissingFolder)
{
    test::TempDir dir;
    QString error;
    // The folder exists but holds no model files. The result is null, and the error has to name
    // vocab.json.
    EXPECT_EQ(SentenceModel::load(dir.path(), &error), nullptr);
    EXPECT_TRUE(error.contains(u"vocab.json")) << error.toStdString();
}

} // namespace
} // namespace kestrin
