// An answer read as light markdown: block order and the inline preparation of
// citations and coded addresses.
#include "home/RichTextBlock.h"

#include <gtest/gtest.h>

namespace kestrin {

// Found by the test framework beside the type.
void PrintTo(const RichTextBlock& b, std::ostream* os);
// The test framework picks this up by argument-dependent lookup, so it has to stay in the type's
// own namespace, outside the unnamed one below. The kind prints as its number, and marker and text
// stand in quotes so that an empty string or a leading space shows in a failed comparison.
void PrintTo(const RichTextBlock& b, std::ostream* os)
{
    *os << int(b.kind) << "(" << b.level << ",'" << b.marker.toStdString() << "','" << b.text.toStdString() << "')";
}

namespace {

using B = RichTextBlock;

TEST(RichTextBlock, ParsesFencesCodeBlanksRulesHeadingsBulletsAndParagraphsInThatOrder)
{
    // One text passes through each kind of line but a quote. The blank line after the heading
    // becomes a gap, while the one between the rule and the fence leaves nothing.
    const QList<B> blocks = B::parse(QStringLiteral("# Title\n\n- a\n  - b\n3) c\n---\n\n```\n  x\n\n```\nSee [1][2]"));
    // Inside the fence the lines "  x" and "" are joined by a newline, which gives "  x\n" with
    // its indent kept. The citations come through as written, because turning them into links is
    // left to inlineMarkdown.
    const QList<B> expected{B::heading(1, "Title"),
                            B::gap(),
                            B::bullet(0, "\u2022", "a"),
                            B::bullet(1, "\u25E6", "b"),
                            B::bullet(0, "3)", "c"),
                            B::rule(),
                            B::code("  x\n"),
                            B::para("See [1][2]")};
    EXPECT_EQ(blocks, expected);
}

TEST(RichTextBlock, EdgeCases)
{
    struct Case {
        QString text;
        QList<B> blocks;
    };
    // Leads of 0 and 1 give level 0, two spaces give level 1 and four tabs give level 2. A run of
    // blank lines makes one gap, and only between two blocks that are not rules: it vanishes at
    // the start of the text and on either side of a rule. A fence that is never closed takes
    // everything to the end as code.
    const Case cases[] = {
        {"- word", {B::bullet(0, "\u2022", "word")}},
        {"  - word", {B::bullet(1, "\u25E6", "word")}},
        {" - word", {B::bullet(0, "\u2022", "word")}}, // a lead of 1 is still the first level
        {"\t\t\t\t* deep", {B::bullet(2, "\u25E6", "deep")}},
        {"\u2022 dot", {B::bullet(0, "\u2022", "dot")}},
        {"12. twelve", {B::bullet(0, "12.", "twelve")}},
        {"-word", {B::para("-word")}},
        {"--", {B::para("--")}},
        {"- - -", {}}, // a rule before any block leaves nothing
        {"a\n* * *", {B::para("a"), B::rule()}},
        {"a\n___", {B::para("a"), B::rule()}},
        {"a\n-*-", {B::para("a"), B::para("-*-")}},
        {"a\n\n\nb", {B::para("a"), B::gap(), B::para("b")}},
        {"a\n---\n\nb", {B::para("a"), B::rule(), B::para("b")}},
        {"a\n\n\n---\nb", {B::para("a"), B::rule(), B::para("b")}},
        {"\n\na", {B::para("a")}},
        {"a\nb", {B::para("a"), B::para("b")}},
        {"  padded  ", {B::para("padded")}},
        {"#word", {B::heading(1, "word")}},
        {"#", {B::heading(1, "")}},
        {"####### seven  ", {B::heading(7, "seven")}},
        {"```swift\n  let x = 1\n\n   y", {B::code("  let x = 1\n\n   y")}}, // never closed
        {"a\n```", {B::para("a"), B::code("")}},
        {"```\n# not a heading\n- nor a bullet\n```", {B::code("# not a heading\n- nor a bullet")}},
        {"> quoted **words** [2]", {B::quote(1, "quoted **words** [2]")}},
        {"  >> twice", {B::quote(2, "twice")}},
        {"> > spaced", {B::quote(2, "spaced")}},
        {">", {B::quote(1, "")}},
        {"a\n> b\nc", {B::para("a"), B::quote(1, "b"), B::para("c")}},
        {"```\n> in code\n```", {B::code("> in code")}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(B::parse(c.text), c.blocks) << c.text.toStdString();
}

TEST(RichTextBlock, InlineMarkdownLinksCitationsAndUnwrapsCodedAddresses)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"See [1][2]", "See [1](note://1),[2](note://2)"},
        {"Both [3] and [12].", "Both [3](note://3) and [12](note://12)."},
        {"[a][1]", "[a],[1](note://1)"},
        {"Go to `https://example.com/x?y=1` now", "Go to https://example.com/x?y=1 now"},
        {"`www.example.org`", "www.example.org"},
        {"`ls -la` and `http://`", "`ls -la` and `http://`"},
        {"`https://a.b c`", "`https://a.b c`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(B::inlineMarkdown(c.in), c.out) << c.in.toStdString();
}

} // namespace
} // namespace kestrin
