// The one decoder of character references: HTML5's whole named table,
// numeric references as HTML reads them, and text that only looks like one
// left as written.
#include "text/HtmlEntities.h"

#include <gtest/gtest.h>

using namespace kestrin::text;

namespace {

// Checks the decoder at three levels: whole strings through decodeEntities, a bare name through
// namedEntity, and one position through entityAt, which reports both the replacement text and how
// many characters the reference covers. A Case pairs UTF-8 input with the UTF-16 text expected
// back.
struct Case {
    const char* in;
    const char16_t* out;
};

TEST(HtmlEntities, DecodesEveryKindOfReference)
{
    // Decoding is one pass, so &amp;lt; gives &lt; and stops there. Zero, surrogates and values
    // past U+10FFFF become U+FFFD, while eight decimal or seven hex digits leave the reference as
    // written.
    const Case cases[] = {
        {"Caf&eacute; &auml; &rarr; 3&times;4", u"Café ä → 3×4"},
        {"&amp;lt; stays one level", u"&lt; stays one level"},
        {"&AElig;&zwj;&CounterClockwiseContourIntegral;", u"Æ\u200D∳"},
        {"&NotNestedLessLess; is two code points", u"\u2AA1\u0338 is two code points"},
        {"&fopf; past the first plane", u"\U0001D557 past the first plane"},
        {"&#65;&#x42;&#X43; &#0; &#xD800; &#x110000;", u"ABC \uFFFD \uFFFD \uFFFD"},
        {"&#12345678; &#x1234567; too many digits", u"&#12345678; &#x1234567; too many digits"},
        {"&nosuch; &amp &Eacute &#; &#x; & ;", u"&nosuch; &amp &Eacute &#; &#x; & ;"},
        {"&EACUTE; names are case-sensitive", u"&EACUTE; names are case-sensitive"},
        {"a & b && c &&amp;", u"a & b && c &&"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeEntities(QString::fromUtf8(c.in)), QString::fromUtf16(c.out)) << c.in;
}

TEST(HtmlEntities, KnowsTheWholeTableAndOnlyIt)
{
    EXPECT_EQ(namedEntity(u"eacute"), QStringLiteral("é"));
    EXPECT_EQ(namedEntity(u"zwnj"), QString(QChar(0x200C)));
    EXPECT_EQ(namedEntity(u"Aacute"), QStringLiteral("Á"));
    // The lookup takes the bare name, so a trailing semicolon makes it unknown. Unknown, empty and
    // overlong names give an empty string.
    EXPECT_TRUE(namedEntity(u"eacute;").isEmpty());
    EXPECT_TRUE(namedEntity(u"").isEmpty());
    EXPECT_TRUE(namedEntity(u"x").isEmpty());
    EXPECT_TRUE(namedEntity(QString(40, QLatin1Char('a'))).isEmpty());
}

TEST(HtmlEntities, SaysHowMuchOfTheTextAReferenceTakes)
{
    const QString s = QStringLiteral("x&rarr;y&;");
    // The six characters include the & and the semicolon, at 1 to 6. The bare &; at 8 and the
    // plain x at 0 take nothing.
    EXPECT_EQ(entityAt(s, 1).length, 6);
    EXPECT_EQ(entityAt(s, 1).text, QStringLiteral("→"));
    EXPECT_EQ(entityAt(s, 8).length, 0);
    EXPECT_EQ(entityAt(s, 0).length, 0);
}

TEST(HtmlEntities, CanReadNoBreakSpacesAsSpaces)
{
    EXPECT_EQ(decodeEntities(u"a&nbsp;b&#160;c"), QStringLiteral("a\u00A0b\u00A0c"));
    EXPECT_EQ(decodeEntities(u"a&nbsp;b&amp;nbsp;", {.nbspAsSpace = true}), QStringLiteral("a b&nbsp;"));
}

} // namespace
