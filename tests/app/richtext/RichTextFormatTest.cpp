// A block's inline markdown as rich text: citations as raised note links
// without underline, emphasis and code kept, addresses linked, raw HTML shown
// as written; and which clicked addresses are citations.
#include "app/richtext/RichTextFormat.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

const RichTextFormat::Style kStyle{QColor(QStringLiteral("#0068da"))};

TEST(RichTextFormat, CitationsBecomeRaisedNoteLinksSeparatedByAComma)
{
    const QString html = RichTextFormat::inlineHtml(QStringLiteral("See [1][2]"), kStyle);
    const QString one = QStringLiteral("<a href=\"note://1\" style=\"color: #0068da; text-decoration: none;\">"
                                       "<span style=\"font-weight: 600;\">\u00B9</span></a>");
    const QString two = QStringLiteral("<a href=\"note://2\" style=\"color: #0068da; text-decoration: none;\">"
                                       "<span style=\"font-weight: 600;\">\u00B2</span></a>");
    EXPECT_TRUE(html.contains(QStringLiteral("See ") + one + QStringLiteral(",") + two)) << html.toStdString();
    EXPECT_FALSE(html.contains(u'[')) << html.toStdString();
}

TEST(RichTextFormat, EmphasisCodeAndAddresses)
{
    struct Case {
        QString text;
        QStringList contains;
        QStringList lacks;
    };
    const Case cases[] = {
        {"a **bold** and *it*", {"<b>bold</b>", "<i>it</i>"}, {"**"}},
        {"run `ls -la` now", {"<code>ls -la</code>"}, {"`"}},
        {"see `https://example.com/a` here",
         {"<a href=\"https://example.com/a\" style=\"color: #0068da; text-decoration: underline;\">"},
         {"<code>"}},
        {"mail me@example.org", {"href=\"mailto:me@example.org\""}, {}},
        {"[docs](https://example.com/d)", {"<a href=\"https://example.com/d\"", ">docs</a>"}, {"]("}},
        // Raw HTML from the model is text, never markup.
        {"<b>loud</b> <img src=x>", {"&lt;b&gt;loud&lt;/b&gt;", "&lt;img src=x&gt;"}, {"<b>", "<img"}},
        // A line the markdown reader would take for a block stays text.
        {"> not a quote", {"&gt; not a quote"}, {}},
        {"+ plus", {"+ plus"}, {}},
        {"2024. A year", {"2024. A year"}, {}},
        // Emphasis at the start of a line is read, not escaped.
        {"**Godly** (godly.website)", {"<b>Godly</b>"}, {"*"}},
        {"*it* first", {"<i>it</i> first"}, {"*"}},
        {"~~gone~~ now", {"<s>gone</s> now"}, {"~"}},
        // A list marker or a rule made of "*" stays as written.
        {"* not a list", {"* not a list"}, {}},
        {"* * *", {"* * *"}, {}},
        {"[12] cites", {"\u00B9\u00B2</span></a> cites"}, {"vertical-align"}},
    };
    for (const Case& c : cases) {
        const QString html = RichTextFormat::inlineHtml(c.text, kStyle);
        for (const QString& s : c.contains)
            EXPECT_TRUE(html.contains(s)) << c.text.toStdString() << " -> " << html.toStdString();
        for (const QString& s : c.lacks)
            EXPECT_FALSE(html.contains(s)) << c.text.toStdString() << " -> " << html.toStdString();
    }
}

TEST(RichTextFormat, OnlyANoteAddressWithAWholeNumberIsACitation)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"note://3", 3},
        {"note://12", 12},
        {"NOTE://4", 4},
        {"note://+2", 2},
        {"note://x", std::nullopt},
        {"note://", std::nullopt},
        {"note://1.5", std::nullopt},
        {"https://3", std::nullopt},
        {"mailto:a@b.c", std::nullopt},
        {"note:3", std::nullopt},
    };
    for (const auto& [url, n] : cases)
        EXPECT_EQ(RichTextFormat::citationNumber(QString::fromUtf8(url)), n) << url;
}

} // namespace
} // namespace kestrin
