// The hand-written character classes agree with the expression classes they
// stand in for, over every code point: a scanner that skips text by one of
// them must never see a character differently from the expression after it.
#include "text/CharClasses.h"
#include "text/Regex.h"
#include "text/Whitespace.h"

#include <functional>

#include <gtest/gtest.h>

using namespace kestrin::text;

namespace {

// Every scalar value, one after another; where each begins.
struct AllCodePoints {
    // Up to U+FFFF a character takes one unit, above that two, so offsets drift from code points:
    // U+E000 begins at 0xD800, U+10000 at 0xF800 and U+10001 at 0xF802.
    QString text;
    QList<qsizetype> at; // by code point; -1 for surrogates
    AllCodePoints()
    {
        at.resize(0x110000, -1);
        for (char32_t c = 0; c < 0x110000; ++c) {
            // Surrogates are no scalar values. Added in order, U+DBFF and U+DC00 would also meet
            // and read as one pair.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            // Taken before the append, so it is the start of the character and not its end.
            at[c] = text.size();
            text += QString::fromUcs4(&c, 1);
        }
    }
};

const AllCodePoints& allCodePoints()
{
    // Built on the first call and then shared, as each expression in the table needs the same text
    // of over a million characters.
    static const AllCodePoints all;
    return all;
}

// The code points that `expression` (one character class) matches.
std::vector<bool> matchedBy(const QString& expression)
{
    const AllCodePoints& all = allCodePoints();
    // Indexed by UTF-16 offset, not by code point; callers go through `at` to look up a character.
    // The extra slot keeps a match that starts at the very end of the text in range.
    std::vector<bool> hit(size_t(all.text.size()) + 1, false);
    // One pass over the joined text replaces a search per character. It works only for an
    // expression that matches exactly one character, since just the start of each match is marked.
    for (const Regex::Match& m : Regex(expression).findAll(all.text))
        hit[size_t(m.start)] = true;
    return hit;
}

} // namespace

TEST(CharClasses, EachPredicateIsItsExpressionClass)
{
    const struct {
        const char* expression;
        // std::function lets plain functions and lambdas stand in one table; the lambdas wrap
        // predicates to give them this exact signature.
        std::function<bool(char32_t)> predicate;
    } cases[] = {
        {"\\d", isDecimalDigit},
        {"\\p{Alphabetic}", isLetter},
        {"\\p{L}", isLetterCategory},
        {"[\\p{Numeric_Type=Decimal}\\p{Numeric_Type=Digit}\\p{Numeric_Type=Numeric}]", isNumber},
        {"[\\p{GCB=Extend}\\p{GCB=SpacingMark}\\p{GCB=ZWJ}]", extendsCharacter},
        {"[\\t\\p{Zs}]", [](char32_t c) { return isHorizontalSpace(c); }},
        {"[ \\t]", isSpaceOrTab},
        {"\\s", [](char32_t c) { return isExpressionSpace(c); }},
        {"[A-Za-z]", isAsciiLetter},
        {"[\\w&&[\\x{00}-\\x{7f}]]", isAsciiWordCharacter},
        {"[A-Za-z0-9_\\-]", isBase64UrlCharacter},
        {"[A-Za-z0-9+/]", isBase64Character},
        {"[A-Za-z0-9+.\\-]", isUrlSchemeCharacter},
    };
    const AllCodePoints& all = allCodePoints();
    for (const auto& c : cases) {
        const std::vector<bool> hit = matchedBy(QString::fromUtf8(c.expression));
        int wrong = 0;
        // Gives up on a class after five differences, so one wrong predicate doesn't bury the
        // results of the others.
        for (char32_t cp = 0; cp < 0x110000 && wrong < 5; ++cp) {
            // Surrogates hold -1, which would become a huge index when cast to size_t below.
            if (all.at[cp] < 0)
                continue;
            const bool expected = hit[size_t(all.at[cp])];
            if (c.predicate(cp) != expected) {
                ADD_FAILURE() << c.expression << " at U+" << std::hex << unsigned(cp) << ": expression " << expected;
                ++wrong;
            }
        }
    }
}

// The line ends an expression's "^" and "$" honour in multi-line mode.
TEST(CharClasses, LineBreaksAreTheExpressionsLineEnds)
{
    // With a line end between them, each x is a line of its own and there are two matches. With
    // another character the line is longer than one x, and there is none.
    const Regex twoLines(QStringLiteral("(?m)^x$"));
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString subject = u'x' + QString::fromUcs4(&c, 1) + u'x';
        EXPECT_EQ(twoLines.findAll(subject).size() == 2, isLineBreak(c)) << "U+" << std::hex << unsigned(c);
    }
}

TEST(CharClasses, CodePointAtJoinsPairsOnly)
{
    // Six units: 'a' at 0, the emoji's pair at 1 and 2, a lone high half at 3, 'b' at 4 and a lone
    // low half at 5.
    const QString s = QStringLiteral("a") + QString::fromUtf8("\U0001F600") + QChar(0xD800) + u'b' + QChar(0xDC00);
    qsizetype len = 0;
    EXPECT_EQ(codePointAt(s, 0, &len), U'a');
    EXPECT_EQ(len, 1);
    EXPECT_EQ(codePointAt(s, 1, &len), U'\U0001F600');
    EXPECT_EQ(len, 2);
    // An index inside a pair is taken as it stands, not moved back to the pair's start, so a
    // caller must step by the length returned.
    EXPECT_EQ(codePointAt(s, 2, &len), char32_t(0xDE00)); // the low half alone
    EXPECT_EQ(len, 1);
    EXPECT_EQ(codePointAt(s, 3, &len), char32_t(0xD800)); // a high half before no low half
    EXPECT_EQ(len, 1);
    // The last unit of the text: nothing after it may be read.
    EXPECT_EQ(codePointAt(s, 5, &len), char32_t(0xDC00));
    EXPECT_EQ(len, 1);
}

TEST(Whitespace, TrimsByMeaning)
{
    const QString nbsp = QString(QChar(0xA0));
    const QString ideographic = QString(QChar(0x3000));
    // No-break and ideographic spaces are horizontal space but neither space nor tab, so the two
    // trims differ on them. Line breaks, U+2028 among them, are neither and stop both trims. Empty
    // text counts as holding only horizontal space.
    const struct {
        QString text;
        QString horizontal;   // trimHorizontal
        QString spacesOrTabs; // withoutEndSpacesOrTabs
        bool onlyHorizontal;
    } cases[] = {
        {QString(), QString(), QString(), true},
        {QStringLiteral(" \t "), QString(), QString(), true},
        {nbsp + ideographic + u'\t', QString(), nbsp + ideographic, true},
        {u' ' + nbsp + u'a' + u' ' + u'b' + ideographic, QStringLiteral("a b"),
         nbsp + QStringLiteral("a b") + ideographic, false},
        {QStringLiteral("\n a \r"), QStringLiteral("\n a \r"), QStringLiteral("\n a \r"), false},
        {QString(QChar(0x2028)), QString(QChar(0x2028)), QString(QChar(0x2028)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimHorizontal(c.text), c.horizontal) << c.text.toStdString();
        // The view overload is checked against the same expectation as the string one.
        EXPECT_EQ(trimHorizontal(QStringView(c.text)).toString(), c.horizontal) << c.text.toStdString();
        // The result is a pair of offsets with an exclusive end, hence the subtraction for mid().
        // Text of nothing but spaces must give an empty range.
        const auto [from, to] = withoutEndSpacesOrTabs(c.text);
        EXPECT_EQ(c.text.mid(from, to - from), c.spacesOrTabs) << c.text.toStdString();
        EXPECT_EQ(holdsOnlyHorizontalSpace(c.text), c.onlyHorizontal) << c.text.toStdString();
    }
}
