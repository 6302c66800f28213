// The unigram tokenizer's rules, on the shipped vocabulary and on a tiny one
// where each rule shows.
#include "notes/index/embedder/UnigramTokenizer.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using Ids = std::vector<std::int32_t>;

UnigramTokenizer tiny()
{
    std::vector<UnigramTokenizer::Piece> pieces = {
        {"\uFFFD", 0},      {"<s>", 0}, {"</s>", 0}, {"x1", 0}, {"x2", 0}, {"x3", 0}, // reserved
        {"\u2581a", -1.0},                                                            // 6
        {"b", -1.0},                                                                  // 7
        {"\u2581ab", -2.0},                                                           // 8: ties with 6 + 7
        {"\u2581", -3.0},                                                             // 9
        {"c", -0.5},                                                                  // 10
        {"cc", -2.0},                                                                 // 11: worse than c + c
    };
    return UnigramTokenizer(std::move(pieces));
}

TEST(UnigramTokenizer, TinyVocabularyRules)
{
    const UnigramTokenizer t = tiny();
    struct Case {
        const char* text;
        Ids expected;
    } cases[] = {
        {"", {}},
        {"ab", {6, 7}},      // equal scores: the split examined last wins
        {"cc", {9, 10, 10}}, // the better split wins over the longer piece
        {"a c", {6, 9, 10}}, // spaces become the word mark
        {"axyz", {6, 0}},    // unknown characters: id 0, a run collapses into one
        {"a\u00e9b", {6, 0, 7}},
        {"<s>", {9, 0}},    // reserved pieces are never produced
        {"\uFB01", {9, 0}}, // NFKC first: the ligature becomes "fi", both unknown
        {"a 🎉", {6, 9, 0}}, // a character outside the BMP is one unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.encode(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(UnigramTokenizer, ReadsVocabularyJsonWithNullScores)
{
    const QByteArray json =
        R"([["\ufffd",0],["<s>",0],["</s>",0],["a",0],["b",0],["c",0],["\u2581",-1.5],[":",null],["x",-1]])";
    QString error;
    const std::optional<UnigramTokenizer> t = UnigramTokenizer::fromJson(json, &error);
    ASSERT_TRUE(t) << error.toStdString();
    EXPECT_EQ(t->size(), 9);
    EXPECT_EQ(t->piece(7).score, 0.0);
    EXPECT_EQ(t->encode(QStringLiteral("x:")), (Ids{6, 8, 7}));

    EXPECT_FALSE(UnigramTokenizer::fromJson("{}", &error));
    EXPECT_FALSE(UnigramTokenizer::fromJson(R"([["a",0],["b","x"]])", &error));
}

TEST(UnigramTokenizer, ShippedVocabularyMatchesTheReference)
{
    QFile f(test::shareDir() + QStringLiteral("/sentence-model/vocab.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::optional<UnigramTokenizer> t = UnigramTokenizer::fromJson(f.readAll());
    ASSERT_TRUE(t);
    // Ids as the reference tokenizer gives them.
    EXPECT_EQ(t->encode(QStringLiteral("How do I reset my router password?")),
              (Ids{728, 64, 16, 137, 1383, 69, 2913, 93, 5969, 54}));
    EXPECT_EQ(t->encode(QStringLiteral("hello")), (Ids{2002, 102}));
    EXPECT_EQ(t->encode(QStringLiteral("   ")), (Ids{30, 30, 30, 30}));
    EXPECT_EQ(t->encode(QStringLiteral("ﬁnancial ｆｕｌｌｗｉｄｔｈ text ① ² ㎏")),
              (Ids{1328, 650, 1580, 29, 128, 1515, 207, 193, 687, 143}));
}

} // namespace
} // namespace kestrin
