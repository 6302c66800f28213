// Obsidian and Logseq Markdown rendered as those editors show it: each case
// gives the source, the plain text the index and `read` get, and pieces the
// HTML must (and must not) hold.
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/VaultTitle.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrin::folder;

namespace {

// One row of the first table: a source text and what its rendering must give. The row is both the
// test's input and, through its name, its label, so adding a construct means adding a row and no
// new code.
struct RenderCase {
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique within the
    // table and made of letters, digits and underscores only.
    const char* name;
    // Decoded as UTF-8 by the test, so a row may hold characters outside ASCII.
    const char* markdown;
    // The whole expected text, compared exactly, line breaks included. An empty string is a real
    // expectation: an embedded picture without a caption must leave no words behind.
    const char* plain;
    // Substrings that must each occur somewhere in the HTML. Neither their order nor their number
    // is checked, so a piece has to be long enough to prove its point, such as a whole tag with
    // its attributes.
    QStringList htmlHas;
    // Substrings that must be absent from the whole HTML, attributes included. The default lets a
    // row with nothing to forbid leave the list out.
    QStringList htmlLacks = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Holds no state. It ties the row type to the suite name that TEST_P and INSTANTIATE_TEST_SUITE_P
// below must both use.
class VaultMarkdownTest : public ::testing::TestWithParam<RenderCase> {};

// Pictures are found in a folder of three files; anything else is outside it.
VaultContext vault()
{
    // Only the picture finder is given, so dialect, note name and macros keep their defaults. The
    // first table relies on that default dialect: were it Dialect::plain, rows such as Comments
    // and Callout would fail, since a plain folder shows that syntax as text.
    return {[](const QString& target) {
        // The match is exact, case and folder included: "img/diagram.png" is found but
        // "diagram.png" would not be. The renderer must therefore ask for the bare target, so
        // "lucide-calendar.svg#icon|24" has to arrive here without its place and size.
        for (const char* file : {"Engelbart.jpg", "lucide-calendar.svg", "img/diagram.png"})
            if (target == QLatin1String(file))
                return QStringLiteral("/home/ada/Vault/") + target;
        return QString();
    }};
}

// Runs once per row and checks both outputs of a single rendering. The checks are EXPECT and not
// ASSERT, so one run reports every piece that is wrong in a row.
TEST_P(VaultMarkdownTest, ShowsWhatTheEditorShows)
{
    const RenderCase& c = GetParam();
    const VaultRendering r = renderVaultMarkdown(QString::fromUtf8(c.markdown), vault());
    // As a std::string the result is compared by content with the row's bytes, in UTF-8, and a
    // failure prints it as readable text.
    EXPECT_EQ(r.plain.toStdString(), c.plain);
    for (const QString& piece : c.htmlHas)
        EXPECT_TRUE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
    // The search is literal, so escaped markup doesn't count as a tag: in RawHtmlIsText the HTML
    // holds "&lt;img", which does not contain the forbidden "<img".
    for (const QString& piece : c.htmlLacks)
        EXPECT_FALSE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
}

// Each row names its type because Values deduces its argument types and can't take bare braces.
// The plain texts also fix how gaps close: "Keep %%hide this%% text." becomes "Keep text." with
// one space, and in BlockReference a list item holding nothing but a reference disappears, bullet
// and all.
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

// The same constructs read by the editor whose folder it is: a plain folder,
// an Obsidian vault, a Logseq graph.
struct DialectCase {
    const char* name;
    // The editor whose rules apply. It is set for each row because the same source can have a
    // different right answer in each: "50%% off and 20%% more." is in the table twice.
    Dialect dialect;
    // For the Logseq rows tabs and leading spaces are part of the case, as they decide what is
    // nested and what is code.
    const char* markdown;
    // Compared whole, as in the first table. A nested list item is indented by two spaces, and
    // footnotes follow the text after an empty line, numbered.
    const char* plain;
    QStringList htmlHas;
    QStringList htmlLacks = {};
};

// A second overload, as the one for RenderCase does not cover this type.
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

// Separate from the first fixture because a parameterized fixture carries a single row type.
class VaultDialectTest : public ::testing::TestWithParam<DialectCase> {};

// Differs from the first test in its context: besides the picture finder, the renderer gets a
// dialect, the note's own name and two macros. All rows get the same name and macros, so a change
// to either can affect several expectations.
TEST_P(VaultDialectTest, ShowsWhatThatEditorShows)
{
    const DialectCase& c = GetParam();
    // A fresh copy for each row, so what is set below can't leak into another row.
    VaultContext context = vault();
    context.dialect = c.dialect;
    // A link to a heading of the same note needs this name to become a full address: "[[#Goals]]"
    // and "[back](#Goals)" must both give "kestrin-note:Plans#Goals", never a bare "#Goals".
    context.noteName = QStringLiteral("Plans");
    context.macros.insert(QStringLiteral("docs"), QStringLiteral("https://docs.example.org/#/page/$1"));
    // This one expands to more syntax, not to finished text: "{{mark hi}}" gives [:mark "hi"],
    // which has to be read in turn to leave "hi". It fails if macros are expanded after that
    // bracket form is read.
    context.macros.insert(QStringLiteral("mark"), QStringLiteral("[:mark \"$1\"]"));
    const VaultRendering r = renderVaultMarkdown(QString::fromUtf8(c.markdown), context);
    EXPECT_EQ(r.plain.toStdString(), c.plain);
    for (const QString& piece : c.htmlHas)
        EXPECT_TRUE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
    for (const QString& piece : c.htmlLacks)
        EXPECT_FALSE(r.html.contains(piece)) << piece.toStdString() << "\nin\n" << r.html.toStdString();
}

// Some rows with worked values. Footnotes are numbered by first mention: [^1], [^n], [^1] again
// and an inline note give 1, 2, 1, 3. In link addresses "é" becomes %C3%A9 while a %20 already
// written is not encoded twice. In a vault "%% off and 20%%" is one comment, so "50%% off and 20%%
// more." leaves "50 more."; a plain folder keeps it all. In "caf\xc3\xa9?" the escape ends only
// because "?" is no hex digit.
INSTANTIATE_TEST_SUITE_P(
    Editors, VaultDialectTest,
    ::testing::Values(
        // Logseq: every page an outline, never an indented code block.
        DialectCase{"LogseqHeadingOverTabbedBlocks",
                    Dialect::logseq,
                    "## Usage\n\t- first [[Page]]\n\t\t- nested\n\t\t  collapsed:: true\n\t- {{embed [[Other]]}}",
                    "Usage\n- first Page\n  - nested\n- Other",
                    {"<h2>Usage</h2>", "<li>first <a href=\"kestrin-note:Page\">Page</a>",
                     "<a href=\"kestrin-note:Other\">Other</a>"},
                    {"<pre>", "collapsed", "{{"}},
        DialectCase{"LogseqIndentedCodeIsStillCode",
                    Dialect::logseq,
                    "- text\n\n      indented\n- ```js\n  let x = 1;\n  ```",
                    "- text\nindented\n- let x = 1;",
                    {"<pre><code class=\"language-js\">let x = 1;\n</code></pre>"},
                    {"<pre><code>"}},
        DialectCase{"LogseqPropertiesAsTheirBox",
                    Dialect::logseq,
                    "type:: [[Feature]]\ntitle:: Tasks\n\n- type:: [[Command]]\n  name:: A\n  id:: "
                    "6f0e1b2c-0d3e-4b5a-9c8d-7e6f5a4b3c2d\n- Some examples:\n  todo:: 1621908710666",
                    "type: Feature\n- type: Command\nname: A\n- Some examples:",
                    {"<li>type: <a href=\"kestrin-note:Command\">Command</a><br>\nname: A</li>"},
                    {"::", "6f0e1b2c", "1621908710666", "Tasks"}},
        DialectCase{
            "LogseqMacros",
            Dialect::logseq,
            "- {{query (and [[x]] (task done))}}\n- {{video https://example.org/v}}\n- See {{docs Queries}}.\n"
            "- {{cloze red \\\\ color}} and {{mark hi}}\n- {{{embed ((6f0e1b2c-0d3e-4b5a-9c8d-7e6f5a4b3c2d)) }}}\n"
            "- `{{query x}}` stays",
            "- Query: (and x (task done))\n- https://example.org/v\n- See "
            "https://docs.example.org/#/page/Queries.\n- red and hi\n- {{query x}} stays",
            {"<a href=\"https://example.org/v\">", "<a href=\"https://docs.example.org/#/page/Queries\">",
             "<code>{{query x}}</code>"},
            {"{{query (", "{{video", "{{docs", "cloze", "{{{"}},
        DialectCase{"LogseqHiccupAndQueries",
                    Dialect::logseq,
                    "- [:h2 {:style {:color \"red\"}} \"Big\"]\n  [:p \"Hello \" [:em \"World!\"]]\n- by [:a {:href "
                    "\"https://example.org/ed\"} \"@ed\"], and [:block/uuid nil]\n- #+BEGIN_QUERY\n  {:title \"Class "
                    "pages\"\n   :query (page-property :type [[Class]])}\n  #+END_QUERY",
                    "- Big\nHello World!\n- by @ed, and [:block/uuid nil]\n- Class pages",
                    {"<a href=\"https://example.org/ed\">@ed</a>", "[:block/uuid nil]"},
                    {"[:h2", "red", ":query", "BEGIN_QUERY"}},
        DialectCase{"LogseqSourceBlocksAndPictureSizes",
                    Dialect::logseq,
                    "- #+BEGIN_SRC clojure\n  {:a 1}\n  #+END_SRC\n- ![shot](../assets/a b.png){:height 560, :width "
                    "960} after",
                    "- {:a 1}\n- shot after",
                    {"<pre><code class=\"language-clojure\">{:a 1}\n</code></pre>"},
                    {"BEGIN_SRC", "height", "](", "{:h"}},
        // Obsidian: tables with aliased links, short dividers, block ids,
        // footnotes, math and links to this note's headings.
        DialectCase{"ObsidianTable",
                    Dialect::vault,
                    "| Link | Note |\n|-|:-:|\n| [[Internal links\\|Wikilinks]] | Caf&eacute; &rarr; 3&times;4 |",
                    "Link | Note\nWikilinks | Café → 3×4",
                    {"<td><a href=\"kestrin-note:Internal%20links\">Wikilinks</a></td>", "<th align=\"center\">"},
                    {"\\|", "&amp;"}},
        DialectCase{"ObsidianLinksToBlocksAndHeadings",
                    Dialect::vault,
                    "[[Meeting#^37006f]], [[#^abc|here]], [[#Goals]] and [back](#Goals).",
                    "Meeting, here, Goals and back.",
                    {"<a href=\"kestrin-note:Meeting#%5E37006f\">Meeting</a>",
                     "<a href=\"kestrin-note:Plans#Goals\">Goals</a>", "<a href=\"kestrin-note:Plans#Goals\">back</a>"},
                    {"^37006f<", "\"#Goals\""}},
        DialectCase{"Footnotes",
                    Dialect::vault,
                    "A claim[^1] and more[^n], again[^1] and inline^[Said aside.].\n\n[^1]: The *first*.\n[^n]: "
                    "Second,\n    on two lines.",
                    "A claim[1] and more[2], again[1] and inline[3].\n\n1. The first.\n2. Second,\non two lines.\n3. "
                    "Said aside.",
                    {"claim<sup>[1]</sup>", "<ol class=\"footnotes\">\n<li><p>The <em>first</em>.</p>"},
                    {"[^", "^["}},
        DialectCase{"Math",
                    Dialect::vault,
                    "Euler: $e^{i\\pi} + 1 = 0$, and $$\\int_0^1 x\\,dx$$ costs $5 and $10.",
                    "Euler: e^{i\\pi} + 1 = 0, and \\int_0^1 x\\,dx costs $5 and $10.",
                    {"<span class=\"math\">e^{i\\pi} + 1 = 0</span>", "<span class=\"math display\">"}},
        DialectCase{"LinkAddressesPercentEncoded",
                    Dialect::plain,
                    "[a](https://example.org/caf\xc3\xa9?q=a%20b&x=[1]) [b](<https://example.org/a b>) "
                    "[c](https://example.org/&auml;)",
                    "a b c",
                    {"href=\"https://example.org/caf%C3%A9?q=a%20b&amp;x=%5B1%5D\"",
                     "href=\"https://example.org/a%20b\"", "href=\"https://example.org/%C3%A4\""}},
        // A plain folder is CommonMark with the common extensions: an
        // editor's own syntax there is text.
        DialectCase{"PlainFolderKeepsVaultSyntaxAsText",
                    Dialect::plain,
                    "50%% off and 20%% more.\nkey:: value ^abc123\n\n> [!note] Not a callout\n\nFootnote[^1].\n\n[^1]: "
                    "Still a footnote.",
                    "50%% off and 20%% more.\nkey:: value ^abc123\n[!note] Not a callout\nFootnote[1].\n\n1. Still a "
                    "footnote.",
                    {"<blockquote>"},
                    {"class=\"callout"}},
        DialectCase{"VaultHidesItsSyntax", Dialect::vault, "50%% off and 20%% more.", "50 more.", {"<p>50 more.</p>"}}),
    [](const ::testing::TestParamInfo<DialectCase>& info) { return std::string(info.param.name); });

// Checks the two title sources a rendering carries besides its text, heading and titleProperty,
// which vaultTitle gets along with the path.
TEST(VaultMarkdown, TheTitleHeadingIsTheFirstLevelOneHeadingOutsideOutlines)
{
    // A heading inside a list item belongs to that block and does not name the page. Qt treats
    // null and empty strings as equal, so this accepts either.
    EXPECT_EQ(renderVaultMarkdown("- # About this sprint\n- text\n").heading, QString());
    // The quoted heading is passed over without ending the search, so the later one at the top
    // level is still found.
    EXPECT_EQ(renderVaultMarkdown("> # Quoted\n\n# Real\n").heading, "Real");
    // The value is kept as written, slash included, without the space after the colons.
    EXPECT_EQ(renderVaultMarkdown("title:: Community/Query\n\n- x").titleProperty, "Community/Query");
    EXPECT_EQ(renderVaultMarkdown("- a\n\ntitle:: Late\n").titleProperty, QString())
        << "only the page's opening properties name it";
}

struct TitleCase {
    // Path within the notes folder, with forward slashes. The folders count, not just the file
    // name: "journals/" at the start can turn a name into a date.
    const char* rel;
    const char* markdown;
    // Passed to vaultTitle alone; the rendering uses the default context either way. It decides
    // how the file name is read: "term___web link" becomes "term/web link" in a graph and stays as
    // it is elsewhere.
    bool logseq;
    const char* title;
};

// The rows fix which source wins. In a graph a title property beats the file name, and a journal's
// date beats a heading. "# Made: by Kestrin?" replaces the file name "Made by Kestrin", yet "#
// Usage" does not replace "Snap to grid". Outside a graph the heading wins even when unlike the
// file name: Plan.md is called "Roadmap 2027".
TEST(VaultTitle, IsWhatTheEditorShowsAsTheName)
{
    // File names of a graph are decoded: "___" gives "/", and "%" with two hex digits gives that
    // character, so "a%3Ab%2F100%25" reads "a:b/100%". In "50%off" the "of" after the sign is not
    // a hex pair, so the name stays whole.
    const TitleCase cases[] = {
        {"pages/New to Logseq%3F.md", "- hello", true, "New to Logseq?"},
        {"pages/term___web link.md", "- x", true, "term/web link"},
        {"pages/a%3Ab%2F100%25.md", "- x", true, "a:b/100%"},
        {"pages/50%off.md", "- x", true, "50%off"},
        {"pages/Community___Query.md", "title:: Community/Query Learning Sprint (Summer 2022)\n\n- # About this", true,
         "Community/Query Learning Sprint (Summer 2022)"},
        {"pages/Heading page.md", "- # Not the title\n- x", true, "Heading page"},
        {"pages/Made by Kestrin.md", "# Made: by Kestrin?\n\ntext", true, "Made: by Kestrin?"},
        {"pages/Snap to grid.md", "type:: [[Feature]]\n\n# Usage\n\t- x", true, "Snap to grid"},
        {"journals/2020_09_14.md", "# Heading\n- x", true, "September 14, 2020"},
        {"Notes/term___web link.md", "Text", false, "term___web link"},
        {"Notes/Plan.md", "# Roadmap 2027\n\nText", false, "Roadmap 2027"},
        {"Notes/Plan.md", "Intro\n\n- # In a list", false, "Plan"},
    };
    // The path printed on failure is not unique, as Notes/Plan.md occurs twice; the expected title
    // tells those two rows apart.
    for (const TitleCase& c : cases)
        EXPECT_EQ(vaultTitle(c.rel, renderVaultMarkdown(QString::fromUtf8(c.markdown)), c.logseq),
                  QString::fromUtf8(c.title))
            << c.rel;
    // The tests run in en_US: a journal is named by its day as the locale writes it.
    EXPECT_EQ(vaultTitle("journals/2020_09_14.md", renderVaultMarkdown("- x"), true), "September 14, 2020");
    // Month 13 and day 40 make no date, so the name falls back to the file's own, with its single
    // underscores untouched.
    EXPECT_EQ(vaultTitle("journals/2020_13_40.md", renderVaultMarkdown("- x"), true), "2020_13_40");
    // The date is valid here, but "journals" is not the first folder of the path, so the file is
    // not taken for a journal.
    EXPECT_EQ(vaultTitle("Daily/journals/2020_09_14.md", renderVaultMarkdown("- x"), true), "2020_09_14");
}

} // namespace
