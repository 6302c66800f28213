// Case folding, normalisation, accent stripping and localized order.
#include "LocaleEnv.h"

#include "text/CaseFold.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrin::text;
using kestrin::test::LocaleEnv;

namespace {
// Decodes UTF-8, so a case may spell a character directly or as an escape.
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TEST(CaseFold, FullFoldingAndCaselessEquality)
{
    // Full folding can change the length: six units go in and seven come out, so offsets in folded
    // text don't fit the source.
    EXPECT_EQ(foldCase(u("Straße")), u("strasse"));
    // Both sides are folded because the small word ends in a final sigma, which must fold to the
    // same letter as the other sigmas.
    EXPECT_EQ(foldCase(u("ΣΟΦΟΣ")), foldCase(u("σοφος")));
    EXPECT_EQ(foldCase(u("ﬁle")), u("file"));

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Canonically equal spellings match, but accents still count, so "café" is not "cafe". The
    // Deseret pair lies above U+FFFF and fails if folding works on single UTF-16 units.
    const Case cases[] = {
        {"Straße", "STRASSE", true},
        {"café", "CAFE\u0301", true}, // precomposed against combining
        {"ǅemal", "ǄEMAL", true},     // titlecase digraph
        {"σοφος", "ΣΟΦΟΣ", true},
        {"\U0001D400", "\U0001D400", true},
        {"\U00010400", "\U00010428", true}, // Deseret capital and small
        {"café", "cafe", false},
        {"a", "b", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(equalsIgnoringCase(u(c.a), u(c.b)), c.equal) << c.a << " / " << c.b;
}

TEST(CaseFold, LocalizedOrder)
{
    // The order depends on the locale, so it is pinned before the first comparison.
    LocaleEnv env("en_US.UTF-8");
    QStringList names{u("gamma"), u("Beta"), u("alpha"), u("Épée"), u("epee")};
    // Testing for less than zero turns the three-way result into the strict order std::sort needs;
    // equal names must give false.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
    // By code unit "Beta" would come first and "Épée" last. Here the accent only decides between
    // otherwise equal words.
    EXPECT_EQ(names, (QStringList{u("alpha"), u("Beta"), u("epee"), u("Épée"), u("gamma")}));

    EXPECT_EQ(localizedCaseInsensitiveCompare(u("Apple"), u("apple")), 0);
    EXPECT_NE(localizedCaseInsensitiveCompare(u("epee"), u("épée")), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare(u("a"), u("B")), 0);
    EXPECT_GT(localizedCaseInsensitiveCompare(u("b"), u("A")), 0);

    // This comparison ignores accents as well as case, and reads digit runs as numbers: 2 comes
    // before 10 although '2' is greater than '1'.
    EXPECT_EQ(localizedStandardCompare(u("epee"), u("ÉPÉE")), 0);
    EXPECT_LT(localizedStandardCompare(u("Note 2"), u("note 10")), 0);
    EXPECT_LT(localizedStandardCompare(u("alpha"), u("Beta")), 0);

    // Swedish puts å, ä, ö after z.
    LocaleEnv swedish("sv_SE.UTF-8");
    EXPECT_GT(localizedCaseInsensitiveCompare(u("Ärlig"), u("zebra")), 0);
}

TEST(CaseFold, LocalizedLowerFollowsTheLocale)
{
    {
        // The inner block ends this locale before the Turkish one is set up.
        LocaleEnv env("en_US.UTF-8");
        EXPECT_EQ(localizedLower(u("HELLO Wörld")), u("hello wörld"));
        EXPECT_EQ(localizedLower(u("I")), u("i"));
    }
    LocaleEnv turkish("tr_TR.UTF-8");
    EXPECT_EQ(localizedLower(u("I")), u("ı"));
    EXPECT_EQ(localizedLower(u("İSTANBUL")), u("istanbul"));
}

TEST(CaseFold, ContainsIgnoringCaseAndAccents)
{
    struct Case {
        const char* haystack;
        const char* needle;
        bool ignoreAccents;
        bool expected;
    };
    // Matching uses full folding, so "GRÜSSE" is found in "Grüße" even with accents counting. An
    // empty needle is found nowhere, unlike with QString::contains.
    const Case cases[] = {
        {"Grüße aus Köln", "KÖLN", false, true},      {"Grüße aus Köln", "koln", false, false},
        {"Grüße aus Köln", "koln", true, true},       {"Grüße aus Köln", "GRÜSSE", false, true},
        {"Crème Brûlée", "creme brulee", true, true}, {"cafe\u0301 au lait", "CAFÉ", false, true},
        {"nothing here", "else", true, false},        {"anything", "", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsIgnoringCase(u(c.haystack), u(c.needle), c.ignoreAccents), c.expected)
            << c.haystack << " / " << c.needle;
}

TEST(CaseFold, NormalisationAndDiacritics)
{
    EXPECT_EQ(normalizeNFC(u("e\u0301")), u("é"));
    EXPECT_EQ(normalizeNFD(u("é")), u("e\u0301"));
    // Compatibility composition also replaces the ligature and the circled digit, which NFC would
    // leave as they are.
    EXPECT_EQ(normalizeNFKC(u("ﬁ①")), u("fi1"));
    EXPECT_EQ(normalizeNFC(u("plain")), u("plain"));
    EXPECT_EQ(normalizeNFC(u("\U0001F600")), u("\U0001F600"));

    EXPECT_EQ(stripDiacritics(u("Crème Brûlée à Noël")), u("Creme Brulee a Noel"));
    EXPECT_EQ(stripDiacritics(u("Ångström naïve")), u("Angstrom naive"));
    EXPECT_EQ(stripDiacritics(u("日本語 \U0001F600")), u("日本語 \U0001F600"));
    // Hangul syllables decompose to jamo, which are letters, and come back whole.
    EXPECT_EQ(stripDiacritics(u("한국어")), u("한국어"));
}
