// Obsidian and Logseq Markdown rendered as those editors show it: each case
// gives the source, the plain text the index and `read` get, and pieces the
// HTML must (and must not) hold.
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/VaultTitle.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrin::folder;

namespace {

struct RenderCase {
    const char* name;
    const char* markdown;
    const char* plain;
    QStringList htmlHas;
    QStringList htmlLacks = {};
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class VaultMarkdownTest : public ::testing::TestWithParam<RenderCase> {};

// Pictures are found in a folder of three files; anything else is outside it.
VaultContext vault()
{
    return {[](const QString& target) {
        for (const char* file : {"Engelbart.jpg", "lucide-calendar.svg", "img/diagram.png"})
            if (target == QLatin1String(file))
                return QStringLiteral("/home/ada/Vault/") + target;
        return QString();
    }};
}

TEST_P(VaultMarkdownTest, ShowsWhatTheEditorShows)
{
    const RenderCase& c = GetParam();
    const VaultRendering r = renderVaultMarkdown(QString::fromUtf8(c.markdown), vault());
    EXPECT_EQ(r.plain.toStdString(), c.plain);
    for (const QString& piece : c.htmlHas)
        EXPECT_TRUE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
    for (const QString& piece : c.htmlLacks)
        EXPECT_FALSE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, VaultMarkdownTest,
    ::testing::Values(
        RenderCase{"AliasLink",
                   "See [[Internal links|Wikilinks]].",
                   "See Wikilinks.",
                   {"<a href=\"kestrin-note:Internal%20links\">Wikilinks</a>"}},
        RenderCase{"HeadingLink",
                   "See [[Plans#Goals]] and [[#Local]].",
                   "See Plans \u203A Goals and Local.",
                   {"<a href=\"kestrin-note:Plans#Goals\">Plans \u203A Goals</a>"}},
        RenderCase{"PictureEmbedInside",
                   "Before ![[Engelbart.jpg]] after",
                   "Before after",
                   {"<img src=\"file:///home/ada/Vault/Engelbart.jpg\" alt=\"Engelbart.jpg\">"},
                   {"![["}},
        RenderCase{"PictureEmbedWithSizeAndPlace",
                   "![[lucide-calendar.svg#icon|24]]",
                   "",
                   {"<img src=\"file:///home/ada/Vault/lucide-calendar.svg\"", "width=\"24\""}},
        RenderCase{"PictureOutsideIsNotDrawn",
                   "![[../../etc/passwd.png]] and ![[https://evil.example/x.png]]",
                   "and",
                   {"passwd.png"},
                   {"<img", "https://"}},
        RenderCase{"NoteEmbed",
                   "![[Meeting notes#Decisions]]",
                   "Meeting notes \u203A Decisions",
                   {"<a href=\"kestrin-note:Meeting%20notes#Decisions\">"}},
        RenderCase{"MarkdownPicture",
                   "![A diagram](img/diagram.png) ![web](https://example.com/a.png)",
                   "A diagram web",
                   {"<img src=\"file:///home/ada/Vault/img/diagram.png\" alt=\"A diagram\">"},
                   {"example.com"}},
        RenderCase{"Callout",
                   "> [!info] Read this\n> The body.",
                   "Read this\nThe body.",
                   {"<div class=\"callout\" data-callout=\"info\">\n<p class=\"callout-title\">Read this</p>\n<p>The "
                    "body.</p>\n</div>"},
                   {"[!info]", "blockquote"}},
        RenderCase{"FoldedCalloutWithoutTitle",
                   "> [!faq]-\n> Answer.",
                   "Faq\nAnswer.",
                   {"data-callout=\"faq\" data-callout-fold=\"-\"", "<p class=\"callout-title\">Faq</p>"},
                   {"]-"}},
        RenderCase{"QuoteStaysQuote",
                   "> [not a callout] words",
                   "[not a callout] words",
                   {"<blockquote>\n<p>[not a callout] words</p>\n</blockquote>"}},
        RenderCase{"Highlight",
                   "A ==marked== word, a == b, and `==code==`.",
                   "A marked word, a == b, and ==code==.",
                   {"<mark>marked</mark>", "a == b", "<code>==code==</code>"}},
        RenderCase{"Comments",
                   "Keep %%hide this%% text.\n\n%%\nA whole\n\nblock\n%%\n\nAfter.",
                   "Keep text.\nAfter.",
                   {"Keep text.", "After."},
                   {"hide", "whole", "%%"}},
        RenderCase{"CommentInCodeStays", "```\nx = 5 %% 3 %% 2\n```", "x = 5 %% 3 %% 2", {"x = 5 %% 3 %% 2"}},
        RenderCase{"CommentBeforeTextIsNoIndentedCode",
                   "%%aside that is long%% Visible text",
                   "Visible text",
                   {"<p>Visible text</p>"},
                   {"<pre>"}},
        RenderCase{"BlockIds",
                   "A paragraph ^abc123\n\n- item ^def-456",
                   "A paragraph\n- item",
                   {"<li>item</li>"},
                   {"^abc123", "def-456"}},
        RenderCase{"LogseqProperties",
                   "title:: Real title\ntags:: [[a]], b\n\n- First block\n  id:: 6f0e1b2c\n- Second",
                   "- First block\n- Second",
                   {"First block", "Second"},
                   {"tags", "6f0e1b2c", "title::"}},
        RenderCase{"BlockReference",
                   "- See ((6f0e1b2c-0d3e-4b5a-9c8d-7e6f5a4b3c2d)) too\n- ((6f0e1b2c-0d3e-4b5a-9c8d-7e6f5a4b3c2d))",
                   "- See too",
                   {"See too"},
                   {"6f0e1b2c"}},
        RenderCase{"OrgBlockIsAQuote",
                   "- #+BEGIN_NOTE\n  Queries are powerful.\n  #+END_NOTE",
                   "- Queries are powerful.",
                   {"<blockquote>\n<p>Queries are powerful.</p>\n</blockquote>"},
                   {"BEGIN", "END"}},
        RenderCase{"RawHtmlIsText",
                   "<img src=x onerror=alert(1)>",
                   "<img src=x onerror=alert(1)>",
                   {"&lt;img src=x onerror=alert(1)&gt;"},
                   {"<img"}},
        RenderCase{"NoteLinkByPath",
                   "[the plan](Projects/The%20Plan.md)",
                   "the plan",
                   {"<a href=\"kestrin-note:Projects/The%20Plan\">the plan</a>"}},
        RenderCase{
            "PlainMarkdownUnchanged",
            "# Title\n\nSome **bold** text\nnext line\n\n- [x] done\n\n| a | b |\n|---|---|\n| 1 | 2 |",
            "Title\nSome bold text\nnext line\n- [x] done\na | b\n1 | 2",
            {"<h1>Title</h1>", "<strong>bold</strong>", "text<br>\nnext line", "disabled checked>done", "<th>a</th>"}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(VaultMarkdown, TheTitleHeadingIsTheFirstLevelOneHeadingOutsideOutlines)
{
    EXPECT_EQ(renderVaultMarkdown("- # About this sprint\n- text\n").heading, QString());
    EXPECT_EQ(renderVaultMarkdown("> # Quoted\n\n# Real\n").heading, "Real");
    EXPECT_EQ(renderVaultMarkdown("title:: Community/Query\n\n- x").titleProperty, "Community/Query");
    EXPECT_EQ(renderVaultMarkdown("- a\n\ntitle:: Late\n").titleProperty, QString())
        << "only the page's opening properties name it";
}

struct TitleCase {
    const char* rel;
    const char* markdown;
    bool logseq;
    const char* title;
};

TEST(VaultTitle, IsWhatTheEditorShowsAsTheName)
{
    const TitleCase cases[] = {
        {"pages/New to Logseq%3F.md", "- hello", true, "New to Logseq?"},
        {"pages/term___web link.md", "- x", true, "term/web link"},
        {"pages/a%3Ab%2F100%25.md", "- x", true, "a:b/100%"},
        {"pages/50%off.md", "- x", true, "50%off"},
        {"pages/Community___Query.md", "title:: Community/Query Learning Sprint (Summer 2022)\n\n- # About this", true,
         "Community/Query Learning Sprint (Summer 2022)"},
        {"pages/Heading page.md", "- # Not the title\n- x", true, "Heading page"},
        {"pages/Made by Kestrin.md", "# Made: by Kestrin?\n\ntext", true, "Made: by Kestrin?"},
        {"journals/2020_09_14.md", "# Heading\n- x", true, "September 14, 2020"},
        {"Notes/term___web link.md", "Text", false, "term___web link"},
        {"Notes/Plan.md", "# Roadmap 2027\n\nText", false, "Roadmap 2027"},
        {"Notes/Plan.md", "Intro\n\n- # In a list", false, "Plan"},
    };
    for (const TitleCase& c : cases)
        EXPECT_EQ(vaultTitle(c.rel, renderVaultMarkdown(QString::fromUtf8(c.markdown)), c.logseq),
                  QString::fromUtf8(c.title))
            << c.rel;
    // The tests run in en_US: a journal is named by its day as the locale writes it.
    EXPECT_EQ(vaultTitle("journals/2020_09_14.md", renderVaultMarkdown("- x"), true), "September 14, 2020");
    EXPECT_EQ(vaultTitle("journals/2020_13_40.md", renderVaultMarkdown("- x"), true), "2020_13_40");
    EXPECT_EQ(vaultTitle("Daily/journals/2020_09_14.md", renderVaultMarkdown("- x"), true), "2020_09_14");
}

} // namespace
