// Reading pages over HTTP from a loopback server that plays several sites:
// request headers, status codes, redirects (each hop checked), content types
// and PDFs, character sets, the size limit, the time limit and meta refreshes.
#include "notes/web/LinkTestSupport.h"
#include "notes/web/WebPage.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

using namespace kestrin;
using test::PageServer;

namespace {

const std::string kArticle =
    "<html><head><title>Harbour news</title><meta name=\"description\" content=\"What the harbour did today\">"
    "</head><body><article><p>The ferries ran on time for the whole of the week.</p></article></body></html>";

class WebPageFetch : public ::testing::Test {
protected:
    PageServer web;

    std::optional<WebPage::Page> read(const QUrl& url, int maxChars = 4000, int refreshes = 2, double timeout = 5)
    {
        return test::awaitTask(WebPage::fetch(url, maxChars, refreshes, timeout, web.reach()));
    }
};

} // namespace

TEST_F(WebPageFetch, ReadsAPageWithTheUsualHeaders)
{
    web.page("www.harbour.example", "/news", PageServer::html(kArticle));
    const QUrl url = web.url("www.harbour.example", "/news");
    const auto page = read(url);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, url.toString());
    EXPECT_EQ(page->title, "Harbour news");
    EXPECT_EQ(page->description, "What the harbour did today");
    EXPECT_EQ(page->text, "The ferries ran on time for the whole of the week.");
    EXPECT_EQ(page->site, "harbour.example");

    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].hostHeader, "www.harbour.example:" + std::to_string(web.port()))
        << "the checked address is contacted under the page's own name";
    EXPECT_EQ(requests[0].userAgent, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like "
                                     "Gecko) Version/17.0 Safari/605.1.15");
    EXPECT_EQ(requests[0].accept, "text/html,application/xhtml+xml,application/pdf;q=0.9,*/*;q=0.5");
}

TEST_F(WebPageFetch, OnlySuccessfulAnswersGiveAPage)
{
    web.page("a.example", "/gone", PageServer::status(404));
    web.page("a.example", "/error", PageServer::reply(500, "text/html", kArticle));
    web.page("a.example", "/empty", PageServer::status(204));
    web.page("a.example", "/created", PageServer::reply(201, "text/html", kArticle));
    web.page("a.example", "/blank", PageServer::html("<html><body><p>short</p></body></html>"));
    EXPECT_FALSE(read(web.url("a.example", "/gone")));
    EXPECT_FALSE(read(web.url("a.example", "/error")));
    EXPECT_FALSE(read(web.url("a.example", "/empty")));
    EXPECT_FALSE(read(web.url("a.example", "/blank"))) << "no title, description or text";
    EXPECT_TRUE(read(web.url("a.example", "/created")));
    EXPECT_FALSE(read(web.url("nobody.example", "/"))) << "a name nobody answers for";
}

TEST_F(WebPageFetch, ABodyCompressedDespiteAskingForIdentityGivesNoPage)
{
    // kArticle, gzipped.
    static const char packed[] =
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x3d\xcf\xc1\x09\xc3\x30\x0c\x05\xd0\x55\x84\x07\xa8\x17"
        "\x50\x7c\xee\x00\x85\x9e\x95\x58\xc1\xa2\xb1\x15\x14\x95\x90\xed\x9b\xc6\xa5\x47\x7d\xfe\x7f\x20"
        "\x2c\x5e\x97\x84\x85\x29\x27\x74\xf1\x85\xd3\x9d\x6c\xd4\xb7\x41\xe3\x7d\xc3\xd8\x33\xac\xec\x04"
        "\x8d\x2a\x0f\x21\xf3\x36\x99\xac\x2e\xda\x02\x4c\xda\x9c\x9b\x0f\xe1\x59\xc8\xc1\x0b\x43\xf9\xcd"
        "\xb3\x64\x70\xcd\x74\x84\x84\xb1\xfb\xa3\xe6\x23\x21\x99\xcb\xf4\x35\xd7\xf4\x38\xfb\x33\x9b\x09"
        "\x6f\x60\xd4\x40\x1b\xb8\xd4\x33\x53\xbb\xac\xbd\xe8\xc2\xa0\x73\x3f\x98\x5f\x37\x8c\xeb\xc9\xfd"
        "\x89\xd8\xc9\x78\x7d\xf1\x01\x57\xe6\x16\xc5\xcc\x00\x00\x00";
    const std::string encodings[] = {"gzip", "GZip ", "br", "deflate"};
    for (int i = 0; i < 4; ++i) {
        PageServer::Reply compressed = PageServer::html(std::string(packed, sizeof packed - 1));
        compressed.headers.emplace_back("Content-Encoding", encodings[i]);
        web.page("packed.example", "/" + QString::number(i), compressed);
        EXPECT_FALSE(read(web.url("packed.example", "/" + QString::number(i)))) << encodings[i];
    }
    PageServer::Reply plain = PageServer::html(kArticle);
    plain.headers.emplace_back("Content-Encoding", "identity");
    web.page("plain.example", "/news", plain);
    const auto page = read(web.url("plain.example", "/news"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, "Harbour news");
}

TEST_F(WebPageFetch, FollowsRedirectsCheckingEveryHop)
{
    web.page("old.example", "/a", PageServer::redirect(301, web.url("new.example", "/b").toString().toStdString()));
    web.page("new.example", "/b", PageServer::redirect(302, "/c"));
    web.page("new.example", "/c", PageServer::html(kArticle));
    const auto page = read(web.url("old.example", "/a"));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url, web.url("old.example", "/a").toString()) << "the address asked for";
    EXPECT_EQ(page->site, "new.example") << "the host that answered";
    EXPECT_EQ(web.count("new.example", "/c"), 1);

    // A redirect to this machine or the local network is not followed.
    web.page("evil.example", "/loop",
             PageServer::redirect(302, "http://127.0.0.1:" + std::to_string(web.port()) + "/c"));
    web.page("evil.example", "/local",
             PageServer::redirect(307, "http://localhost:" + std::to_string(web.port()) + "/c"));
    web.mapHost("intranet.example", QHostAddress("192.168.0.10"));
    web.page("evil.example", "/lan",
             PageServer::redirect(308, web.url("intranet.example", "/c").toString().toStdString()));
    web.page("evil.example", "/meta", PageServer::redirect(301, "http://169.254.169.254/latest/meta-data/"));
    web.page("evil.example", "/ftp", PageServer::redirect(301, "ftp://files.example/x"));
    for (const char* path : {"/loop", "/local", "/lan", "/meta", "/ftp"})
        EXPECT_FALSE(read(web.url("evil.example", path))) << path;
    EXPECT_EQ(web.count("new.example", "/c"), 1);
    EXPECT_EQ(web.total(), 3 + 5) << "nothing but the redirecting pages was requested";

    // An endless loop of redirects ends.
    web.page("loop.example", "/x", PageServer::redirect(302, "/y"));
    web.page("loop.example", "/y", PageServer::redirect(302, "/x"));
    EXPECT_FALSE(read(web.url("loop.example", "/x")));
    EXPECT_LE(web.count("loop.example", "/x") + web.count("loop.example", "/y"), WebPage::kRedirectLimit + 1);
}

TEST_F(WebPageFetch, ContentTypesAndPDFs)
{
    const QByteArray pdf = test::makePDF({"Findings of the survey on harbour traffic"});
    const std::string pdfBody(pdf.constData(), size_t(pdf.size()));
    web.page("d.example", "/paper.pdf", PageServer::reply(200, "application/pdf", pdfBody));
    web.page("d.example", "/disguised", PageServer::reply(200, "text/html", pdfBody));
    web.page("d.example", "/octets", PageServer::reply(200, "application/octet-stream", pdfBody));
    web.page("d.example", "/data.json", PageServer::reply(200, "application/json", "{\"title\":\"x\"}"));
    web.page("d.example", "/bare", PageServer::reply(200, "", kArticle));
    web.page("d.example", "/notes.txt",
             PageServer::reply(200, "text/plain", "A plain text file with a long first line.\nshort"));
    web.page("d.example", "/image.png", PageServer::reply(200, "image/png", "\x89PNG...."));

    const auto p = read(web.url("d.example", "/paper.pdf"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "paper.pdf");
    EXPECT_EQ(p->description, "");
    EXPECT_EQ(p->text, "Findings of the survey on harbour traffic");
    EXPECT_EQ(read(web.url("d.example", "/disguised"))->text, p->text);
    EXPECT_EQ(read(web.url("d.example", "/octets"))->title, "octets");
    EXPECT_FALSE(read(web.url("d.example", "/data.json")));
    EXPECT_FALSE(read(web.url("d.example", "/image.png")));
    EXPECT_EQ(read(web.url("d.example", "/bare"))->title, "Harbour news") << "no Content-Type reads as HTML";
    const auto text = read(web.url("d.example", "/notes.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->title, "");
    EXPECT_EQ(text->text, "A plain text file with a long first line.");
}

TEST_F(WebPageFetch, DecodesUtf8ElseLatin1WhateverThePageDeclares)
{
    web.page("e.example", "/utf8",
             PageServer::reply(200, "text/html; charset=iso-8859-1", "<title>Caf\xc3\xa9 \xe2\x80\x94 menu</title>"));
    web.page("e.example", "/latin1",
             PageServer::reply(200, "text/html; charset=utf-8", "<title>Caf\xe9 cr\xe8me</title>"));
    EXPECT_EQ(read(web.url("e.example", "/utf8"))->title, QString::fromUtf8("Café — menu"));
    EXPECT_EQ(read(web.url("e.example", "/latin1"))->title, QString::fromUtf8("Café crème"));
}

TEST_F(WebPageFetch, StopsReadingAtTheSizeLimit)
{
    // A declared length over the limit: dropped at the headers.
    web.page("big.example", "/declared", PageServer::stream(20'000'000, true, "text/html", 2));
    EXPECT_FALSE(read(web.url("big.example", "/declared")));
    EXPECT_TRUE(test::waitUntil([&] { return web.streamCutShort(); }, 20000))
        << "the connection is dropped instead of the body being read whole";
    EXPECT_LT(web.streamedBytes(), 20'000'000);

    // No declared length: dropped once the bytes received reach the limit.
    const long long before = web.streamedBytes();
    web.page("big.example", "/chunked", PageServer::stream(40'000'000, false, "text/html", 2));
    EXPECT_FALSE(read(web.url("big.example", "/chunked"), 4000, 2, 60));
    EXPECT_TRUE(
        test::waitUntil([&] { return web.streamedBytes() - before < 40'000'000 && web.streamCutShort(); }, 20000));

    // One byte under the limit is read; the limit itself is not.
    web.page("big.example", "/under", PageServer::stream(WebPage::kBodyLimit - 1, true));
    const auto page = read(web.url("big.example", "/under"), 40, 2, 60);
    ASSERT_TRUE(page);
    QString first40;
    for (int i = 0; i < 40; ++i)
        first40 += QChar(PageServer::streamByte(i));
    EXPECT_EQ(page->text, first40);
    web.page("big.example", "/at", PageServer::stream(WebPage::kBodyLimit, false));
    EXPECT_FALSE(read(web.url("big.example", "/at"), 40, 2, 60));
    web.page("big.example", "/at-declared", PageServer::stream(WebPage::kBodyLimit, true));
    EXPECT_FALSE(read(web.url("big.example", "/at-declared"), 40, 2, 60));
}

TEST_F(WebPageFetch, GivesUpAtTheTimeLimit)
{
    PageServer::Reply slow = PageServer::html(kArticle);
    slow.delayMs = 1500;
    web.page("slow.example", "/", slow);
    EXPECT_FALSE(read(web.url("slow.example", "/"), 4000, 2, 0.3));
    EXPECT_TRUE(read(web.url("slow.example", "/"), 4000, 2, 5));
}

TEST_F(WebPageFetch, FollowsMetaRefreshesUpToTheHopsLeft)
{
    auto refreshTo = [](const std::string& target, const std::string& title) {
        return PageServer::html("<meta http-equiv=\"refresh\" content=\"0; url=" + target + "\"><title>" + title
                                + "</title>");
    };
    web.page("chain.example", "/a", refreshTo("/b", "A"));
    web.page("chain.example", "/b", refreshTo("http://www.second.example:" + std::to_string(web.port()) + "/c", "B"));
    web.page("www.second.example", "/c", refreshTo("/d", "C"));
    web.page("www.second.example", "/d", PageServer::html("<title>D</title>"));
    const QUrl a = web.url("chain.example", "/a");
    const auto page = read(a);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title, "C");
    EXPECT_EQ(page->site, "second.example");
    EXPECT_EQ(page->url, a.toString());
    EXPECT_EQ(web.count("www.second.example", "/d"), 0);
    EXPECT_EQ(web.total(), 3);

    const auto noHops = read(a, 4000, 0);
    ASSERT_TRUE(noHops);
    EXPECT_EQ(noHops->title, "A");

    // A page refreshing to itself is read once.
    web.page("self.example", "/p", refreshTo("/p", "Itself"));
    EXPECT_EQ(read(web.url("self.example", "/p"))->title, "Itself");
    EXPECT_EQ(web.count("self.example", "/p"), 1);

    // A refresh to loopback, or to a page that gives nothing, keeps the refreshing page.
    web.page("r.example", "/local", refreshTo("http://127.0.0.1:" + std::to_string(web.port()) + "/x", "Local"));
    web.page("r.example", "/broken", refreshTo("/missing", "Broken"));
    EXPECT_EQ(read(web.url("r.example", "/local"))->title, "Local");
    EXPECT_EQ(read(web.url("r.example", "/broken"))->title, "Broken");
    EXPECT_EQ(web.count("r.example", "/missing"), 1);
}

TEST_F(WebPageFetch, ManyPagesAtOnce)
{
    std::vector<QCoro::Task<std::optional<WebPage::Page>>> tasks;
    for (int i = 0; i < 20; ++i) {
        const QString path = QString("/p%1").arg(i);
        web.page("many.example", path,
                 PageServer::html("<title>Page " + std::to_string(i) + "</title><p>The text of this page number "
                                  + std::to_string(i) + ".</p>"));
        tasks.push_back(WebPage::fetch(web.url("many.example", path), 4000, 2, 5, web.reach()));
    }
    for (int i = 0; i < 20; ++i) {
        const auto page = test::awaitTask(std::move(tasks[size_t(i)]));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title, QString("Page %1").arg(i));
    }
}
