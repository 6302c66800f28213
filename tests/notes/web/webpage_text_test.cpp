// What the page reader takes out of a body: entities, white space, meta tags,
// the readable text of HTML and plain text, the meta refresh, PDF documents
// and the site name.
#include "notes/web/LinkTestSupport.h"
#include "notes/web/WebPage.h"

#include <gtest/gtest.h>

using namespace kestrin;
using WebPage::parseHTML;

namespace {

// Stands in as the page's own address. The parse tests hand the markup over as a string, and one
// of them checks that this address comes back as Page::url.
const QUrl kURL("https://news.example/story");

// A run of one repeated character, so that a test can state a line's exact length, such as 30
// against 31.
QString line(int chars, QChar fill = u'x') { return QString(chars, fill); }

} // namespace

// A reference that is malformed or unknown stays in the text as written, whereas a well-formed
// number that names no valid character becomes U+FFFD. The two must not be mixed up: one keeps the
// author's text, the other replaces it.
TEST(WebPageEntities, DecodesNamedAndNumericReferences)
{
    struct Case {
        QString in, out;
    };
    // Three rows hold a doubly escaped reference. Those for hellip and #39 come out fully decoded,
    // but the one for lt stops at &lt; and does not turn into a bracket. The order in which the
    // kinds of reference are replaced therefore shows in the result.
    const std::vector<Case> cases = {
        {"&#65;&#x41;", "AA"},
        {"&#X41;", "A"},                      // a capital X too, as HTML reads it
        {"&#xD800;", "\uFFFD"},               // a surrogate is the replacement character
        {"&#x110000;", "\uFFFD"},             // so is a number beyond Unicode
        {"&#99999999999;", "&#99999999999;"}, // beyond 32 bits
        {"&#1a;", "&#1a;"},                   // not a decimal number
        {"&#x1F600;", QString::fromUtf8("😀")},
        {"&amp;hellip;", QString::fromUtf8("…")},
        {"&amp;#39;", "'"},
        {"&amp;lt;", "&lt;"},
        {"&lt;b&gt; &quot;x&quot;&nbsp;&apos;", "<b> \"x\" '"},
        {"&rsquo;&lsquo;&rdquo;&ldquo;&mdash;&ndash;", QString::fromUtf8("’‘”“—–")},
        {"&HELLIP;", "&HELLIP;"},                                          // named references match with case
        {"Caf&eacute; &rarr; 3&times;4", QString::fromUtf8("Café → 3×4")}, // the whole HTML5 table
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebPage::decodeEntities(c.in), c.out) << c.in.toStdString();
}

TEST(WebPageEntities, TidiesWhiteSpace)
{
    EXPECT_EQ(WebPage::tidyWhitespace("  a \t\t b  "), "a b");
    // Five line breaks become two, so at most one blank line is left between paragraphs; the next
    // check shows that two are left alone.
    EXPECT_EQ(WebPage::tidyWhitespace("a\n\n\n\n\nb"), "a\n\nb");
    EXPECT_EQ(WebPage::tidyWhitespace("a\n\nb"), "a\n\nb");
    EXPECT_EQ(WebPage::tidyWhitespace("\n\t a \n "), "a");
}

TEST(WebPageMeta, FindsTheFirstMatchingKeyInEitherOrder)
{
    // The order of this list is the order of preference, not the order of the tags in the page.
    const QStringList keys = {"og:description", "description"};
    // Tag name, attribute names and the key itself are matched without regard to case.
    EXPECT_EQ(WebPage::metaContent(keys, R"(<META NAME="Description" CONTENT="plain">)"), "plain");
    // Here content comes before property, the quotes are single ones, and the entity in the value
    // is decoded.
    EXPECT_EQ(WebPage::metaContent(keys, R"(<meta content='first &amp; best' property='og:description'>)"),
              "first & best");
    // The first key wins even when a later key's tag comes first in the page.
    EXPECT_EQ(WebPage::metaContent(
                  keys, R"(<meta name="description" content="b"><meta property="og:description" content="a">)"),
              "a");
    // An empty value does not count; the next key is tried.
    EXPECT_EQ(WebPage::metaContent(
                  keys, R"(<meta property="og:description" content=""><meta name="description" content="d">)"),
              "d");
    // A value of blanks counts and is not trimmed.
    EXPECT_EQ(WebPage::metaContent(keys, R"(<meta name="description" content="   ">)"), "   ");
    // The value ends at the first quote of either kind.
    EXPECT_EQ(WebPage::metaContent(keys, R"(<meta name="description" content="Rock 'n' roll">)"), "Rock ");
    // The key must be the whole attribute value.
    EXPECT_EQ(WebPage::metaContent(keys, R"(<meta name="description-long" content="x">)"), std::nullopt);
    // With no matching tag the answer is nullopt, not an empty string, so a caller can go on to
    // another source.
    EXPECT_EQ(WebPage::metaContent(keys, "<p>no tags</p>"), std::nullopt);
}

TEST(WebPageParse, TitleFromMetaTagsBeforeTheTitleElement)
{
    // The element stands first in the page and still loses to the meta tag. Two spaces in the
    // value become one, so the title is tidied after it has been looked up.
    const WebPage::Page both = parseHTML(R"(<title>Element</title><meta property="og:title" content="Meta  title">)",
                                         kURL, "news.example", 4000);
    EXPECT_EQ(both.title, "Meta title");
    // The blanks count as a found value, which ends the search; tidying then leaves an empty
    // title.
    const WebPage::Page blanks =
        parseHTML(R"(<meta property="og:title" content="   "><title>Element</title>)", kURL, "news.example", 4000);
    EXPECT_EQ(blanks.title, "") << "a blank og:title is a title; the element is not consulted";
    const WebPage::Page twitter =
        parseHTML(R"(<meta name="twitter:title" content="Tweet"><title>Element</title>)", kURL, "s", 4000);
    EXPECT_EQ(twitter.title, "Tweet");
    // The element matches in capitals and with an attribute. Its entity is decoded, the inner tags
    // go, and line breaks and tabs end up as single spaces.
    const WebPage::Page element =
        parseHTML("<TITLE lang=en>\n  Tom &amp; Jerry <b>strike</b>\tagain </TITLE>", kURL, "s", 4000);
    EXPECT_EQ(element.title, "Tom & Jerry strike again");
    const WebPage::Page inHeader = parseHTML("<header><title>Kept</title></header>", kURL, "s", 4000);
    EXPECT_EQ(inHeader.title, "Kept");
    EXPECT_EQ(inHeader.url, kURL.toString());
    // The site is the string the caller passed in, not one worked out from the address.
    EXPECT_EQ(inHeader.site, "s");
}

TEST(WebPageParse, TakesTheReadableTextOfTheContainer)
{
    const QString long1 = "The first paragraph is long enough to keep.";
    const QString long2 = "Between the articles there is more to read.";
    const QString long3 = "The second article closes the readable part.";
    // Apart from "short one", each piece that must vanish is longer than thirty characters, so the
    // length rule cannot be what removes it. The script lies inside an article, so its absence
    // shows that the content of script elements is dropped, not just that text outside the
    // container is.
    const QString html = "<html><head><style>p { color: red; } /* this style text is long enough to be kept */</style>"
                         "<meta name=\"description\" content=\" A  page\tabout things \"></head><body>"
                         "<nav>Home · Sections · A navigation bar with many words in it</nav>"
                         "<p>Outside the article: this line is long enough but outside.</p>"
                         "<article><p>"
                         + long1
                         + "</p><script>var notText = 'this script text is long enough to be kept';</script>"
                           "<p>short one</p></article>"
                           "<div>"
                         + long2
                         + "</div>"
                           "<ARTICLE class=x><p>"
                         + long3
                         + "<br>Second line of the second article here.</p></ARTICLE>"
                           "<footer>Footer text that is long enough to be kept otherwise</footer></body></html>";
    const WebPage::Page p = parseHTML(html, kURL, "news.example", 4000);
    // The description is found in the head although the text is limited to the articles, and its
    // white space is tidied.
    EXPECT_EQ(p.description, "A page about things");
    // The container runs from the first article's start to the last one's end, which is why the
    // div between them is kept. A br starts a new line just as a paragraph does, and lines are
    // joined by one line break.
    EXPECT_EQ(p.text, long1 + "\n" + long2 + "\n" + long3 + "\nSecond line of the second article here.");
}

TEST(WebPageParse, MainIsTheFallbackAndThenTheWholePage)
{
    const QString inMain = "Inside the main element is the story text.";
    // The paragraph ahead of main is long enough to be kept, so only the choice of container can
    // leave it out.
    const QString html = "<p>Outside main, a long line that is not taken.</p><main>\n<h2>" + inMain + "</h2></main>";
    EXPECT_EQ(parseHTML(html, kURL, "s", 4000).text, inMain);
    const QString whole = "<body><div>A body with no article or main element.</div></body>";
    EXPECT_EQ(parseHTML(whole, kURL, "s", 4000).text, "A body with no article or main element.");
}

TEST(WebPageParse, KeepsLinesLongerThanThirtyCharactersAndCutsTheText)
{
    // These two lie on either side of the limit: a line of exactly 30 characters is dropped, one
    // of 31 is kept.
    const QString thirty = line(30, u'a');
    const QString thirtyOne = line(31, u'b');
    // Tabs, runs of spaces and the no-break space each come out as one plain space, and the ends
    // are trimmed.
    const QString spaced = "  many    spaces\tand\u00a0tabs   inside this line  ";
    const WebPage::Page p =
        parseHTML("<p>" + thirty + "</p><p>" + thirtyOne + "</p><li>" + spaced + "</li>", kURL, "s", 4000);
    EXPECT_EQ(p.text, thirtyOne + "\nmany spaces and tabs inside this line");

    // Lengths count user-perceived characters: 31 flags are 31 characters.
    QString flags;
    // One flag is two code points of two UTF-16 units each, so 31 flags take 124 units.
    for (int i = 0; i < 31; ++i)
        flags += QString::fromUtf8("🇵🇹");
    EXPECT_EQ(parseHTML("<p>" + flags + "</p>", kURL, "s", 4000).text, flags);
    // The cut counts in the same way as the line rule: five characters are five flags, or 5 × 4 =
    // 20 units, and no flag is split.
    EXPECT_EQ(parseHTML("<p>" + flags + "</p>", kURL, "s", 5).text, flags.left(20));

    QString many;
    // The number is padded to three digits, which gives each line the same 43 characters.
    for (int i = 0; i < 200; ++i)
        many += "<p>" + QString("Line %1 of a long page with plenty of text").arg(i, 3, 10, QChar('0')) + "</p>";
    const WebPage::Page cut = parseHTML(many, kURL, "s", 100);
    // Two lines with their breaks take 2 × 44 = 88 characters, so the cut falls 12 characters into
    // the third line and not at a line's end.
    EXPECT_EQ(cut.text.size(), 100);
    EXPECT_TRUE(cut.text.startsWith("Line 000 of a long page with plenty of text\nLine 001"));
}

TEST(WebPageParse, PlainTextGoesThroughTheSameSteps)
{
    // Without tags the line breaks already in the text separate the lines, and "short" falls to
    // the same length rule as in HTML.
    const QString text = "A plain text answer with a long first line.\nshort\nAnother line that is long enough here.";
    const WebPage::Page p = parseHTML(text, kURL, "s", 4000);
    EXPECT_EQ(p.title, "");
    EXPECT_EQ(p.description, "");
    EXPECT_EQ(p.text, "A plain text answer with a long first line.\nAnother line that is long enough here.");
}

TEST(WebPageRefresh, FindsAndResolvesTheTarget)
{
    // The base has a folder in its path, so a rooted target and a relative one resolve to
    // different places.
    const QUrl base("http://a.example/dir/page");
    auto target = [&](const QString& html) {
        const auto u = WebPage::metaRefresh(html, base);
        return u ? u->toString() : QString("(none)");
    };
    // Blanks around the name and the equals sign are skipped, while the second equals sign stays
    // part of the address.
    EXPECT_EQ(target(R"(<meta http-equiv="refresh" content="0; URL = /next?a=b">)"), "http://a.example/next?a=b");
    // An unquoted attribute value works too. The relative target replaces "page" and stays within
    // /dir/.
    EXPECT_EQ(target(R"(<META HTTP-EQUIV=Refresh CONTENT='5;url=other'>)"), "http://a.example/dir/other");
    EXPECT_EQ(target(R"(<meta http-equiv="refresh" content="0;url=https://b.example/x">)"), "https://b.example/x");
    // A delay alone asks for the same page again, so there is no target.
    EXPECT_EQ(target(R"(<meta http-equiv="refresh" content="5">)"), "(none)");
    EXPECT_EQ(target(R"(<meta name="refresh" content="0;url=/x">)"), "(none)");
    EXPECT_EQ(target("<p>nothing</p>"), "(none)");
}

TEST(WebPagePDF, ReadsTextAndTitle)
{
    // The address asked for and the one that answered differ on purpose: the first becomes the
    // page's url, the second supplies the file name used as a title.
    const QUrl asked("https://papers.example/get?id=7");
    const QUrl final("https://cdn.papers.example/files/paper.pdf");
    const QByteArray titled = test::makePDF({"Attention   is all", "you need"}, QString("A Title"));
    const auto a = WebPage::readPDF(titled, asked, final, "cdn.papers.example", 4000);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->url, asked.toString());
    EXPECT_EQ(a->title, "A Title");
    EXPECT_EQ(a->description, "");
    EXPECT_EQ(a->site, "cdn.papers.example");
    EXPECT_TRUE(a->text.startsWith("Attention is all")) << a->text.toStdString();
    EXPECT_TRUE(a->text.contains("you need"));

    // Without a title attribute the last part of the final address is used; the address asked for
    // would have given "get".
    const auto b = WebPage::readPDF(test::makePDF({"Body"}), asked, final, "s", 4000);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->title, "paper.pdf");

    const auto empty = WebPage::readPDF(test::makePDF({"Body"}, QString("")), asked, final, "s", 4000);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title, "") << "a title attribute that is empty is still the title";

    const auto cut = WebPage::readPDF(test::makePDF({"0123456789 abcdefghij"}), asked, final, "s", 7);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text, "0123456");

    // The PDF signature alone is not enough: data that cannot be read gives no page, not an empty
    // one.
    EXPECT_FALSE(WebPage::readPDF("%PDF-1.4 this is not really a document", asked, final, "s", 4000));
}

TEST(WebPageSite, DropsEveryWwwMatchedWithCase)
{
    EXPECT_EQ(WebPage::siteOf(QUrl("https://www.example.com/x")), "example.com");
    // The www label is taken out wherever it stands in the host, not just at the front; the next
    // check shows that it must be a whole label.
    EXPECT_EQ(WebPage::siteOf(QUrl("https://shop.www.example.com/")), "shop.example.com");
    EXPECT_EQ(WebPage::siteOf(QUrl("https://wwwexample.com/")), "wwwexample.com");
    // An address without a host gives an empty site.
    EXPECT_EQ(WebPage::siteOf(QUrl("file:///tmp/x")), "");
}

TEST(WebPageDecode, Utf8ElseLatin1)
{
    EXPECT_EQ(WebPage::decodeBody(QByteArray("caf\xc3\xa9")), QString::fromUtf8("café"));
    // A lone E9 byte is an unfinished UTF-8 sequence, so the body as a whole is read as Latin-1,
    // where that byte is é.
    EXPECT_EQ(WebPage::decodeBody(QByteArray("caf\xe9")), QString::fromUtf8("café"));
}
