// NoteHTML: plain text to Apple Notes HTML and back, the editability test, the
// link key, and linking bare addresses inside existing HTML.
#include "notes/NoteHTML.h"

#include <gtest/gtest.h>

using namespace kestrin;

// Readable failure messages for Qt strings.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Reads the literals as UTF-8, which the bullet spelled out as bytes ("\xe2\x80\xa2") in the cases
// below relies on.
QString u8(const char* s) { return QString::fromUtf8(s); }

struct ConvertCase {
    const char* input;
    bool firstLineIsTitle;
    const char* html;
};

class NoteHTMLFromPlainText : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(NoteHTMLFromPlainText, WritesAppleNotesHtml)
{
    const ConvertCase& c = GetParam();
    EXPECT_EQ(NoteHTML::fromPlainText(u8(c.input), c.firstLineIsTitle), u8(c.html)) << c.input;
}

// A marker counts only with a space after it, so "-word" stays a plain line, and a change between
// bullets and numbers closes one list and opens the other. A title line is never read as a list
// item. Leading empty lines go while trailing ones stay: "\n\nfirst\nsecond\n\n" gives two lines
// and two empty ones. "\r\n" ends a line, but a lone "\r" is kept as text. In a linked address "&"
// is escaped both in the href and in the visible text.
INSTANTIATE_TEST_SUITE_P(
    Texts, NoteHTMLFromPlainText,
    ::testing::Values(
        ConvertCase{"Shopping\n- milk\n* eggs\n\n1) call Ann", true,
                    "<div><h1>Shopping</h1></div><ul><li>milk</li><li>eggs</li></ul><div><br></div>"
                    "<ol><li>call Ann</li></ol>"},
        ConvertCase{"", true, ""},
        ConvertCase{"\n\nfirst\nsecond\n\n", false, "<div>first</div><div>second</div><div><br></div><div><br></div>"},
        ConvertCase{"-word\n- item\n2. next\n\xe2\x80\xa2 dot", false,
                    "<div>-word</div><ul><li>item</li></ul><ol><li>next</li></ol><ul><li>dot</li></ul>"},
        ConvertCase{"- not a list\nbody", true, "<div><h1>- not a list</h1></div><div>body</div>"},
        ConvertCase{"a < b & c > d", false, "<div>a &lt; b &amp; c &gt; d</div>"},
        ConvertCase{"see example.com.", false, "<div>see <a href=\"https://example.com\">example.com</a>.</div>"},
        ConvertCase{"Title\r\n\t  indented line  \r\nlone\rcr", true,
                    "<div><h1>Title</h1></div><div>indented line</div><div>lone\rcr</div>"},
        ConvertCase{"- a\n\n- b", false, "<ul><li>a</li></ul><div><br></div><ul><li>b</li></ul>"},
        ConvertCase{"3) x.org/a?b=1&c=2", false,
                    "<ol><li><a href=\"https://x.org/a?b=1&amp;c=2\">x.org/a?b=1&amp;c=2</a></li></ol>"}));

struct PlainCase {
    const char* html;
    const char* plain;
};

class NoteHTMLToPlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(NoteHTMLToPlainText, ReadsLines)
{
    EXPECT_EQ(NoteHTML::toPlainText(u8(GetParam().html)), u8(GetParam().plain)) << GetParam().html;
}

// List items read as "- " whichever list they stand in, so the numbers of an <ol> are not
// recovered. A <br> before </div> adds no extra line, and empty lines at the start and end of a
// note vanish, which leaves just "x" in the fourth case.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteHTMLToPlainText,
    ::testing::Values(
        PlainCase{"<div><h1>Title</h1></div><div>Line one<br></div>"
                  "<div><br></div><div>Line two</div>",
                  "Title\nLine one\n\nLine two"},
        PlainCase{"<div><h1>Plan</h1></div>\n<ol><li>first</li><li>second</li></ol><ul><li>third</li></ul>",
                  "Plan\n- first\n- second\n- third"},
        PlainCase{"<div>a &amp;lt; b &amp; c&nbsp;d &quot;q&quot; it&#39;s</div>", "a &lt; b & c d \"q\" it's"},
        PlainCase{"<div><br></div><div><br/></div><div>x</div><div><br></div>", "x"},
        PlainCase{"<div><span style=\"font-size: 11.5px\">small</span> and <u>https://e.com/a</u></div>",
                  "small and https://e.com/a"},
        PlainCase{"<p>one</p><p>two<br>three</p>", "one\ntwo\nthree"}, PlainCase{"", ""}));

// The text is chosen so that it can come back exactly: its list uses "- " rather than numbers, it
// has no line ends at its edges, and the address that gets linked is also the link's visible text.
TEST(NoteHTML, RoundTripKeepsTheText)
{
    const QString text = u8("Trip\n- pack bags\n- book example.com\n\nCall Ann & Bob <soon>");
    EXPECT_EQ(NoteHTML::toPlainText(NoteHTML::fromPlainText(text, true)), text);
}

TEST(NoteHTML, DecodesEachEntityOnce)
{
    // A decoded "&" must not start a new entity: "&amp;lt;" stops at "&lt;" and does not go on to
    // "<". Otherwise a note that shows an entity as text would change its meaning.
    EXPECT_EQ(NoteHTML::decodeEntities(u8("&amp;quot; &amp;lt; &lt;b&gt; &nbsp;&#39;&copy;&amp;copy;")),
              u8("&quot; &lt; <b>  '©&copy;"));
}

TEST(NoteHTML, ComparableLink)
{
    const QString key = NoteHTML::comparableLink(u8("example.com/a"));
    for (const char* form :
         {"https://example.com/a", "http://www.example.com/a//", " HTTPS://WWW.Example.COM/a/\n", "www.example.com/a"})
        EXPECT_EQ(NoteHTML::comparableLink(u8(form)), key) << form;
    // The path is part of the key: /a and /b on one host are different links.
    EXPECT_NE(NoteHTML::comparableLink(u8("https://example.com/b")), key);
    // Each prefix is stripped once, in order.
    EXPECT_EQ(NoteHTML::comparableLink(u8("www.https://x.com")), u8("https://x.com"));
}

struct EditableCase {
    const char* html;
    bool editable;
};

class NoteHTMLIsEditable : public ::testing::TestWithParam<EditableCase> {};

TEST_P(NoteHTMLIsEditable, Decides)
{
    EXPECT_EQ(NoteHTML::isEditable(u8(GetParam().html)), GetParam().editable) << GetParam().html;
}

// A link is editable when its text and its href have the same comparable key, because plain text
// can then rebuild it; "click here" would lose its address. The href may be in double, single or
// no quotes, and may be escaped where the text is not. Tag names match in either case. Nested
// lists, tables, bold and spans are refused, having no plain-text form to come back from, while an
// HTML comment does not count against a note.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteHTMLIsEditable,
    ::testing::Values(
        EditableCase{"<div><h1>T</h1></div><div>plain</div><ul><li>a</li></ul><p>x<br></p>", true},
        EditableCase{"<DIV>caps</DIV><BR><Ol><LI>x</LI></Ol>", true}, EditableCase{"<div><b>bold</b></div>", false},
        EditableCase{"<table><tr><td>x</td></tr></table>", false},
        EditableCase{"<ul><li>a<ul><li>b</li></ul></li></ul>", false},
        EditableCase{"<div><a href=\"https://example.com\">click here</a></div>", false},
        EditableCase{"<div><a href=\"https://www.Example.com/\">example.com</a></div>", true},
        EditableCase{"<div><a href='http://example.com'>HTTPS://EXAMPLE.COM</a></div>", true},
        EditableCase{"<div><a href=https://example.com/x>example.com/x</a></div>", true},
        EditableCase{"<div><a class=\"l\" href=\"https://a.org/?x=1&amp;y=2\">a.org/?x=1&y=2</a></div>", true},
        EditableCase{"<div><!-- note --></div>", true}, EditableCase{"<div><span>x</span></div>", false}));

TEST(NoteHTMLLinkify, LinksABareDomainOnceAndLeavesTheStopOutside)
{
    const auto first = NoteHTML::linkify(u8("<div>see example.com.</div>"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->links, 1);
    EXPECT_EQ(first->html, u8("<div>see <a href=\"https://example.com\">example.com</a>.</div>"));

    // The output is fed back in to show that linking is stable: an address already inside <a> is
    // not wrapped again, so repeated runs leave the note as it is.
    const auto second = NoteHTML::linkify(first->html);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->links, 0);
    EXPECT_EQ(second->html, first->html);
}

// A refusal is an empty optional, distinct from a value with zero links, which means the note was
// read and needed nothing. One such tag is enough, in any letter case and even when it is never
// closed.
TEST(NoteHTMLLinkify, RefusesAttachments)
{
    for (const char* html : {"<div><IMG src=x>example.com</div>", "<object data=x></object>", "<Table></Table>",
                             "<audio>", "<video src=v>", "<iframe src=x>"})
        EXPECT_FALSE(NoteHTML::linkify(u8(html)).has_value()) << html;
}

TEST(NoteHTMLLinkify, LeavesLinkedAndUnderlinedTextAlone)
{
    // Addresses inside <a> or <u> are passed over, also when the tag is in capitals or has
    // attributes, and the text comes back unchanged to the byte.
    const QString html = u8("<div><a href=\"https://x.com\">x.com and y.org</a> <u>www.z.net</u>"
                            "<U class=c>q.io</U></div>");
    const auto r = NoteHTML::linkify(html);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->links, 0);
    EXPECT_EQ(r->html, html);
}

TEST(NoteHTMLLinkify, LeavesCodeAlone)
{
    // The skipping has to end with the code element: example.org after </pre> is still linked,
    // which gives the count of one.
    const QString html = u8("<p>see <code>'yourdomain.com'</code></p><pre class=\"x\"><code class=\"language-js\">"
                            "fetch('api.example.com')\n</code></pre><p>then example.org</p>");
    const auto r = NoteHTML::linkify(html);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->links, 1);
    EXPECT_EQ(r->html,
              u8("<p>see <code>'yourdomain.com'</code></p><pre class=\"x\"><code class=\"language-js\">"
                 "fetch('api.example.com')\n</code></pre><p>then <a href=\"https://example.org\">example.org</a></p>"));
}

TEST(NoteHTMLLinkify, ReescapesOnlyRunsThatGetLinks)
{
    // The first run has no address and keeps its &nbsp; and &quot; as written. The second is
    // decoded, linked and escaped anew, so its &nbsp; comes back as a space while &amp; and &lt;
    // are written again.
    const QString html = u8("<div>a&nbsp;b &quot;c&quot;</div><div>x &amp; y&nbsp;example.com &lt;z&gt;</div>");
    const auto r = NoteHTML::linkify(html);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->links, 1);
    EXPECT_EQ(r->html, u8("<div>a&nbsp;b &quot;c&quot;</div>"
                          "<div>x &amp; y <a href=\"https://example.com\">example.com</a> &lt;z&gt;</div>"));
}

TEST(NoteHTMLLinkify, EmptyAndStrayAngleBrackets)
{
    const auto empty = NoteHTML::linkify(QString());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->html, QString());
    EXPECT_EQ(empty->links, 0);

    // A "<" that opens no tag is kept as text; once the run is rewritten it is escaped.
    const auto stray = NoteHTML::linkify(u8("<div>1 < 2 see a.com"));
    ASSERT_TRUE(stray.has_value());
    EXPECT_EQ(stray->links, 1);
    EXPECT_EQ(stray->html, u8("<div>1 &lt; 2 see <a href=\"https://a.com\">a.com</a>"));
    // The escaped "&lt;" must survive a second pass as it is, not turn into "&amp;lt;".
    const auto again = NoteHTML::linkify(stray->html);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->links, 0);
    EXPECT_EQ(again->html, stray->html);

    // Nothing is linked here, so the run is not rewritten and its bare "<" stays unescaped.
    const auto unchanged = NoteHTML::linkify(u8("a < b"));
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(unchanged->html, u8("a < b"));
}

// The count runs over the whole note, two in one run of text and one in a list item. The result
// stays editable because each link shows the address it points to.
TEST(NoteHTMLLinkify, CountsEveryLinkMade)
{
    const auto r = NoteHTML::linkify(u8("<div>a.com b.org</div><ul><li>https://c.net/x</li></ul>"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->links, 3);
    EXPECT_TRUE(NoteHTML::isEditable(r->html));
}

} // namespace
