// The window-free rules behind the link views: which addresses a click may
// open, how pictures are shrunk, the names and ages of snapshot files, which
// stretches of a text are links, the distinct addresses of a text, and what
// a page's head says for its preview.
#include "notes/web/ImageFit.h"
#include "notes/web/LinkMetadata.h"
#include "notes/web/LinkOpening.h"
#include "notes/web/LinkedText.h"
#include "notes/web/SnapshotFiles.h"

#include <gtest/gtest.h>

using namespace kestrin;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(LinkOpening, OnlyWebAndMailAddressesLeaveTheApplication)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTP://Example.com", true},
        {"mailto:ann@example.com", true},
        {"mailto:", false},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"x-apple-reminderkit://", false},
        {"note://2", false},
        {"smb://server/share", false},
        {"ftp://example.com/file", false},
        {"/relative/path", false},
        {"", false},
    };
    for (const auto& [text, allowed] : cases)
        EXPECT_EQ(LinkOpening::mayOpen(QUrl(QString::fromUtf8(text))), allowed) << text;
}

TEST(ImageFit, OnlyEverShrinksKeepingProportions)
{
    const std::tuple<QSize, int, QSize> cases[] = {
        {QSize(1200, 600), 200, QSize(200, 100)}, {QSize(128, 256), 64, QSize(32, 64)},
        {QSize(32, 32), 64, QSize(32, 32)},   // never enlarged
        {QSize(64, 10), 64, QSize(64, 10)},   // exactly at the limit
        {QSize(1000, 1), 200, QSize(200, 1)}, // a side never reaches 0
        {QSize(0, 50), 64, QSize(0, 50)},     // no width: as it is
        {QSize(1600, 900), 900, QSize(900, 506)},
    };
    for (const auto& [size, limit, expected] : cases)
        EXPECT_EQ(ImageFit::within(size, limit), expected) << size.width() << "x" << size.height() << " at " << limit;
}

TEST(SnapshotFiles, NamedByTheAddressDigestAndReusedForAWeek)
{
    // sha256("https://example.com/") = 0f115db062b7c0dd030b16878c99dea5c354b49dc37b38eb8846179c7783e9d7
    EXPECT_EQ(SnapshotFiles::fileName(QUrl("https://example.com/")), "0f115db062b7c0dd030b1687.jpg");
    EXPECT_EQ(SnapshotFiles::fileName(QUrl("https://example.com/")).size(), 28);
    EXPECT_NE(SnapshotFiles::fileName(QUrl("https://example.com/a")),
              SnapshotFiles::fileName(QUrl("https://example.com/b")));
    EXPECT_EQ(SnapshotFiles::folderName(), "snapshots");

    const QDateTime now = QDateTime::fromSecsSinceEpoch(2'000'000'000, Qt::UTC);
    const std::pair<qint64, bool> ages[] = {{0, true},       {6 * 86400 + 23 * 3600, true}, {604799, true},
                                            {604800, false}, {30 * 86400, false},           {-60, true}};
    for (const auto& [age, fresh] : ages)
        EXPECT_EQ(SnapshotFiles::isFresh(now.addSecs(-age), now), fresh) << age;
    EXPECT_FALSE(SnapshotFiles::isFresh(QDateTime(), now));
}

namespace {

struct SpanCase {
    const char* text;
    std::vector<std::pair<const char*, const char*>> links; // shown text, address
};

} // namespace

TEST(LinkedText, WebAddressesThenMailAddressesOnceEach)
{
    const SpanCase cases[] = {
        {"no links here", {}},
        {"see https://example.com/a and bob@example.org",
         {{"https://example.com/a", "https://example.com/a"}, {"bob@example.org", "mailto:bob@example.org"}}},
        // The mail address covers the bare domain inside it: one mailto link.
        {"write to ann@site.com today", {{"ann@site.com", "mailto:ann@site.com"}}},
        {"mailto:carl@example.net", {{"mailto:carl@example.net", "mailto:carl@example.net"}}},
        {"www.example.org, then example.com.",
         {{"www.example.org", "https://www.example.org"}, {"example.com", "https://example.com"}}},
        {"not@mail", {}},
    };
    for (const SpanCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QList<LinkedText::Span> spans = LinkedText::spans(text);
        ASSERT_EQ(spans.size(), qsizetype(c.links.size())) << c.text;
        for (size_t i = 0; i < c.links.size(); ++i) {
            const LinkedText::Span& s = spans[qsizetype(i)];
            EXPECT_EQ(text.mid(s.range.location, s.range.length), QString::fromUtf8(c.links[i].first)) << c.text;
            EXPECT_EQ(s.url.toString(), QString::fromUtf8(c.links[i].second)) << c.text;
        }
    }
}

TEST(LinkedText, LinksTheTextAlreadyCarriesStayWhereTheyCoverAnAddress)
{
    const QString text = "[1] https://a.example.com/x";
    // A note link over "[1]" and one over the whole address: both kept.
    const QList<LinkedText::Span> existing{{{0, 3}, QUrl("note://1")}, {{4, 23}, QUrl("https://kept.example.com")}};
    const QList<LinkedText::Span> spans = LinkedText::spans(text, existing);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].url, QUrl("note://1"));
    EXPECT_EQ(spans[1].url, QUrl("https://kept.example.com"));
    EXPECT_EQ(spans[1].range.length, 23);

    // A link over part of the address only: the address is linked anew over all of it.
    const QList<LinkedText::Span> partial{{{4, 8}, QUrl("https://other.example.com")}};
    const QList<LinkedText::Span> relinked = LinkedText::spans(text, partial);
    ASSERT_EQ(relinked.size(), 1);
    EXPECT_EQ(relinked[0].url, QUrl("https://a.example.com/x"));
    EXPECT_EQ(relinked[0].range.location, 4);
    EXPECT_EQ(relinked[0].range.length, 23);
}

TEST(LinkedText, UniqueAddressesInOrderUpToTheLimit)
{
    auto strings = [](const QList<QUrl>& urls) {
        QStringList out;
        for (const QUrl& u : urls)
            out.append(u.toString());
        return out;
    };
    EXPECT_EQ(strings(LinkedText::uniqueLinkURLs("A https://Ex.com/Path/ then https://ex.com/path and b.org", 8)),
              (QStringList{"https://ex.com/Path/", "https://b.org"}));
    QString many;
    for (int i = 1; i <= 12; ++i)
        many += QStringLiteral("https://site%1.example.com ").arg(i);
    const QList<QUrl> eight = LinkedText::uniqueLinkURLs(many, 8);
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight.last().host(), "site8.example.com");
    // The first address is looked at before the count is compared.
    EXPECT_EQ(LinkedText::uniqueLinkURLs(many, 0).size(), 1);
    EXPECT_TRUE(LinkedText::uniqueLinkURLs("nothing", 8).isEmpty());
}

TEST(LinkMetadata, OpenGraphTwitterThenTitle)
{
    const QUrl page("https://news.example.com/story/1");
    const std::pair<const char*, const char*> titles[] = {
        {R"(<head><title>Plain</title><meta property="og:title" content="Open &amp; Graph"><meta name="twitter:title" content="Tw"></head>)",
         "Open & Graph"},
        {R"(<head><title>Plain</title><meta name="twitter:title" content="From Twitter"></head>)", "From Twitter"},
        {"<head><title>\n  Spaced   title \n</title></head>", "Spaced title"},
        {"<head><title>   </title></head>", ""},
        {"<body><title>In the body</title></body>", ""},
    };
    for (const auto& [html, expected] : titles) {
        const LinkMetadata::Metadata m = LinkMetadata::parse(QString::fromUtf8(html), page);
        EXPECT_EQ(m.title.value_or(QString()), QString::fromUtf8(expected)) << html;
    }
}

TEST(LinkMetadata, IconsBestFirstAndThePictureResolved)
{
    const QString html = R"html(<html><head>
        <link rel="icon" href="/small.png" sizes="16x16">
        <link rel="icon" type="image/png" href="/big.png" sizes="96x96">
        <link rel="apple-touch-icon" href="https://cdn.example.com/touch.png">
        <link rel="stylesheet" href="/style.css">
        <link rel="icon" href="javascript:alert(1)">
        <meta property="og:image" content="../img/cover.jpg">
        </head><body><img src="/ignored.png"></body></html>)html";
    const LinkMetadata::Metadata m = LinkMetadata::parse(html, QUrl("https://news.example.com/story/1"));
    QStringList icons;
    for (const QUrl& u : m.icons)
        icons.append(u.toString());
    EXPECT_EQ(icons, (QStringList{"https://cdn.example.com/touch.png", "https://news.example.com/big.png",
                                  "https://news.example.com/small.png", "https://news.example.com/favicon.ico"}));
    ASSERT_TRUE(m.image);
    EXPECT_EQ(m.image->toString(), "https://news.example.com/img/cover.jpg");

    const LinkMetadata::Metadata bare = LinkMetadata::parse("<p>hi</p>", QUrl("http://plain.example.org/a/b"));
    EXPECT_FALSE(bare.title);
    EXPECT_FALSE(bare.image);
    EXPECT_EQ(bare.icons, (QList<QUrl>{QUrl("http://plain.example.org/favicon.ico")}));
}

TEST(LinkMetadata, DisplayHostDropsEveryWww)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.example.com/a", "example.com"},
        {"https://shop.www.example.com", "shop.example.com"},
        {"mailto:ann@www.example.com", "mailto:ann@example.com"},
        {"https://example.org", "example.org"},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(LinkMetadata::displayHost(QUrl(QString::fromUtf8(url))), QString::fromUtf8(host)) << url;
}
