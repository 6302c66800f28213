// Discover's lexical scoring: tokens, rarity table, pair score, excerpt.
#include "BuildPaths.h"

#include "text/Graphemes.h"
#include "text/Regex.h"
#include "home/Discovery.h"

#include <QDir>
#include <QFile>

#include <cmath>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

Note note(const QString& id, const QString& title, const QString& body)
{
    Note n;
    n.id = id;
    n.title = title;
    n.body = body;
    return n;
}

QSet<QString> set(std::initializer_list<const char*> words)
{
    QSet<QString> out;
    for (const char* w : words)
        out.insert(QString::fromUtf8(w));
    return out;
}

TEST(DiscoveryTokens, TableOfTexts)
{
    const struct {
        const char* text;
        QSet<QString> tokens;
    } cases[] = {
        {"Testing the classes of glasses, 42 bosses!", set({"boss", "class", "glass", "test"})},
        {"sing boss notes thinking", set({"boss", "sing", "think"})},
        {"abc123defg", set({"defg"})},
        {"https://example.com/some/path", {}},
        {"www.example.org/recipes", {}},
        {"Reading http://a.b/xyz recipes", set({"read", "recip"})},
        {"", {}},
        {"ÉCOLE Écoles", set({"école", "écol"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Discovery::tokens(QString::fromUtf8(c.text)), c.tokens) << c.text;
}

TEST(DiscoveryTokens, WordsKeepTheirOrderRepeatsAndStems)
{
    QStringList words, stems;
    for (const Discovery::Word& w : Discovery::words("Glasses of the GLASSES, https://x.y/thinking 42 thinking sing"))
        words.append(w.word), stems.append(w.stem);
    EXPECT_EQ(words, (QStringList{"glasses", "glasses", "thinking", "sing"}));
    EXPECT_EQ(stems, (QStringList{"glass", "glass", "think", "sing"}));
}

// The words are the runs of letters an expression split gives, in every
// script: real text of 33 languages, and letters that join (Thai's vowel
// signs, Hangul's jamo), take two units or come apart at a mark.
TEST(DiscoveryTokens, WordsAreTheLetterRunsInEveryScript)
{
    const auto bySplitting = [](const QString& text) {
        static const text::Regex address(QStringLiteral(R"(https?://\S+|www\.\S+)"));
        static const text::Regex nonLetters(QStringLiteral(R"(\P{L}+)"));
        QStringList words;
        for (const QString& w : nonLetters.split(address.replace(text.toLower(), QStringLiteral(" "))))
            if (text::graphemeCount(w) >= 4 && !Discovery::stopwords().contains(w))
                words.append(w);
        return words;
    };
    QStringList texts{
        QString::fromUtf8("\u0e2a\u0e33\u0e2b\u0e23\u0e31\u0e1a \u0e01\u0e33\u0e01\u0e33"), // Thai, SARA AM joins
        QString::fromUtf8("\u1112\u1161\u11ab\u1100\u1173\u11af \u1100\u1161\u1100\u1161\u1100\u1161"), // jamo
        QString::fromUtf8("\U00010000\U00010001\U00010002 \U00010000\U00010001\U00010002\U00010003"),   // Linear B
        QString::fromUtf8("cafe\u0301s na\u00efve \u01c5ungla \u2160\u2161\u2162\u2163 ab\u00b2cd"),
        QStringLiteral("Reading www.example.org/x things, testing https://a.b/c?d=e glasses"),
        QStringLiteral("Mailbox XWWW.EXAMPLE.COM/Pathway HTTPS://A.B/Longer tailing http:// alone www. wwwww.y.zed"),
        QString(QChar(0xD800)) + QStringLiteral("abcd") + QChar(0xDC00) + QStringLiteral("efgh"),
    };
    const QDir letters(QStringLiteral(KESTRIN_TEST_DATA_DIR "/text/letters"));
    for (const QString& name : letters.entryList({QStringLiteral("*.txt")})) {
        QFile file(letters.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        texts.append(QString::fromUtf8(file.readAll()));
    }
    ASSERT_GE(texts.size(), 30);
    for (const QString& text : texts) {
        QStringList words;
        for (const Discovery::Word& w : Discovery::words(text)) {
            words.append(w.word);
            if (w.stem != w.word) {
                EXPECT_GE(text::graphemeCount(w.stem), 4) << w.word.toStdString();
            }
        }
        EXPECT_EQ(words, bySplitting(text)) << text.left(80).toStdString();
    }
}

TEST(DiscoveryTokens, StopwordListIsTheFixedOne)
{
    EXPECT_EQ(Discovery::stopwords().size(), 88);
    EXPECT_TRUE(Discovery::stopwords().contains("thinking") == false);
    EXPECT_TRUE(Discovery::stopwords().contains("think"));
}

TEST(DiscoveryFrequency, EmptyLibrary)
{
    const Discovery::Frequencies f = Discovery::documentFrequency({});
    EXPECT_TRUE(f.df.isEmpty());
    EXPECT_TRUE(f.tokens.isEmpty());
    EXPECT_EQ(f.n, 1.0);
}

TEST(DiscoveryFrequency, CountsOncePerNoteAndReadsOnly1500Characters)
{
    const Note a = note("a", "Garden", "garden garden tomatoes");
    const Note b = note("b", "Other", QString(1500, u' ') + "orchard");
    const Discovery::Frequencies f = Discovery::documentFrequency({a, b});
    EXPECT_EQ(f.df.value("garden"), 1);
    EXPECT_EQ(f.df.value("tomato"), 1);
    EXPECT_FALSE(f.df.contains("orchard"));
    EXPECT_EQ(f.n, 2.0);
}

TEST(DiscoveryPairScore, RareSharedStemsCountTitleStemsTwice)
{
    Discovery::Frequencies f;
    f.n = 700;
    f.df = {{"alpha", 9}, {"bravo", 34}, {"charlie", 69}};
    f.tokens = {{"a", set({"alpha", "bravo", "charlie"})}, {"b", set({"alpha", "bravo", "charlie", "delta"})}};
    const double score = Discovery::pairScore(note("a", "alpha", ""), note("b", "zulu", ""), f);
    EXPECT_NEAR(score, 2 * std::log(70.0) + std::log(20.0), 1e-9);
    EXPECT_NEAR(score, 11.4927, 1e-4);
}

TEST(DiscoveryPairScore, CommonStemsAndTitleOnlyStemsAddNothing)
{
    Discovery::Frequencies f;
    f.n = 700;
    f.df = {{"charlie", 69}, {"zulu", 1}};
    f.tokens = {{"a", set({"charlie"})}, {"b", set({"charlie", "zulu"})}};
    EXPECT_EQ(Discovery::pairScore(note("a", "zulu", ""), note("b", "", ""), f), 0.0);
}

TEST(DiscoveryPairScore, UncachedNotesAreTokenizedWhole)
{
    Discovery::Frequencies f;
    f.n = 700;
    const Note a = note("x", "", QString(2000, u' ') + "orchard");
    const Note b = note("y", "", "orchard");
    EXPECT_NEAR(Discovery::pairScore(a, b, f), std::log(700.0), 1e-9);
}

TEST(DiscoveryExcerpt, TitleBodyAddressesAndWordLimit)
{
    EXPECT_EQ(Discovery::excerpt(note("a", "", "")), ".");
    EXPECT_EQ(Discovery::excerpt(note("a", "Trip   to\tRome", "")), "Trip to Rome.");
    EXPECT_EQ(Discovery::excerpt(note("a", "T", "see https://x.y/z and www.q.com now")), "T. see and now");
    QStringList many;
    for (int i = 0; i < 100; ++i)
        many.append(QString::number(i));
    const QString e = Discovery::excerpt(note("a", "Title", many.join(' ')));
    EXPECT_EQ(e.split(' ').size(), 80);
    EXPECT_TRUE(e.startsWith("Title. 0 1"));
}

// The excerpt reads only the head of a body; it must be what removing every
// address and splitting the whole would give, in any script.
TEST(DiscoveryExcerpt, IsWhatSplittingTheWholeBodyGives)
{
    const auto bySplitting = [](const Note& n) {
        static const text::Regex address(QStringLiteral(R"(https?://\S+|www\.\S+)"));
        static const text::Regex space(QStringLiteral(R"(\s+)"));
        QStringList words = space.split(n.title + QStringLiteral(". ") + address.replace(n.body, QStringLiteral(" ")));
        words.removeAll(QString());
        return words.mid(0, 80).join(u' ');
    };
    QList<std::pair<QString, QString>> notes{
        {"www.title.com kept", "xhttp://a.b tail http:// https:// www. www.x wwwww.y.z ahttps://q end"},
        {"", "\u00a0lead\u3000ing\u2028www.a.b\u0085http://c\u200bd more"},
        {"T\t", "http://only"},
        {"HTTP://A.B", "HTTPS://C.D stays, so does ftp://e.f and www"},
    };
    const QDir letters(QStringLiteral(KESTRIN_TEST_DATA_DIR "/text/letters"));
    for (const QString& name : letters.entryList({QStringLiteral("*.txt")})) {
        QFile file(letters.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        notes.append({name, text.left(300) + QStringLiteral(" https://example.org/") + text.mid(300)});
    }
    for (const auto& [title, body] : notes) {
        const Note n = note("a", title, body);
        EXPECT_EQ(Discovery::excerpt(n), bySplitting(n)) << title.toStdString();
    }
}

} // namespace
} // namespace kestrin

namespace kestrin {
namespace {

TEST(DiscoveryThresholds, PairJudgeAndFallback)
{
    EXPECT_TRUE(Discovery::passesPairThreshold(3.6));
    EXPECT_FALSE(Discovery::passesPairThreshold(3.5999999999999996));
    EXPECT_EQ(3.5999999999999996, std::nextafter(3.6, 0.0));
    EXPECT_TRUE(Discovery::passesWithoutJudge(14.0));
    EXPECT_FALSE(Discovery::passesWithoutJudge(13.99));
    EXPECT_EQ(Discovery::judgedScore(5.0, 0.7), 75.0);
    EXPECT_EQ(Discovery::judgedScore(5.0, 0.69), std::nullopt);
}

TEST(DiscoveryOnThisDay, EarlierYearsLongBodiesNewestFirst)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    const QString body31(31, u'b');
    auto made = [](const QString& id, const QDate& d, const QString& body) {
        Note n;
        n.id = id;
        n.body = body;
        n.created = QDateTime(d, QTime(9, 0));
        return n;
    };
    const QList<Note> notes{
        made("2019", QDate(2019, 3, 1), body31),
        made("this-year", QDate(2026, 3, 1), body31),
        made("short", QDate(2020, 3, 1), QString(30, u'b')),
        made("2024", QDate(2024, 3, 1), body31),
        made("leap", QDate(2024, 2, 29), body31),
        made("2021", QDate(2021, 3, 1), body31),
        made("2018", QDate(2018, 3, 1), body31),
    };
    QStringList ids;
    for (const Note& n : Discovery::onThisDayNotes(notes, now))
        ids.append(n.id);
    EXPECT_EQ(ids, (QStringList{"2024", "2021", "2019"}));
}

TEST(DiscoveryLinks, ShowableHosts)
{
    for (const char* url : {"http://intranet/", "http://localhost/", "http://printer.LOCAL/", "http://a.internal/",
                            "http://127.0.0.1/", "http://10.0.0.1/", "http://192.168.1.1/", "http://169.254.0.1/",
                            "http://172.16.0.1/", "http://172.31.0.1/", "http://0.1.2.3/", "ftp://example.com/",
                            "https://example.com/?token=ghp_abcdefghijklmnopqrstuvwxyz0123456789"})
        EXPECT_FALSE(Discovery::isShowableLink(QUrl(url))) << url;
    for (const char* url : {"http://172.15.0.1/", "https://example.com/a", "HTTPS://Example.com/"})
        EXPECT_TRUE(Discovery::isShowableLink(QUrl(url))) << url;
}

} // namespace
} // namespace kestrin
