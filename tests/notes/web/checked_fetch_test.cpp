// The checked fetch as other readers use it (link pictures, captured pages,
// the update feed): what each outcome means, the address policy on every
// redirect, the size cap, accepted media types, the time limit and cookies.
#include "notes/web/CheckedFetch.h"
#include "notes/web/LinkTestSupport.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

using namespace kestrin;
using test::PageServer;
using Outcome = CheckedFetch::Outcome;

namespace {

class CheckedFetchTest : public ::testing::Test {
protected:
    PageServer web;

    CheckedFetch::Options options(qint64 maxBytes = 100'000, QStringList types = {}, double timeout = 5)
    {
        CheckedFetch::Options o;
        o.maxBytes = maxBytes;
        o.contentTypes = std::move(types);
        o.timeout = timeout;
        o.reach = web.reach();
        return o;
    }

    CheckedFetch::Result get(const QUrl& url, CheckedFetch::Options o)
    {
        return test::awaitTask(CheckedFetch::get(url, std::move(o)));
    }
};

} // namespace

TEST_F(CheckedFetchTest, GivesTheBodyTypeAndFinalAddress)
{
    web.page("feed.example", "/old", PageServer::redirect(301, "/appcast.xml"));
    web.page("feed.example", "/appcast.xml", PageServer::reply(200, "Application/XML; charset=utf-8", "<rss/>"));
    const auto r = get(web.url("feed.example", "/old"), options());
    ASSERT_EQ(r.outcome, Outcome::ok);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<rss/>");
    EXPECT_EQ(r.contentType, "application/xml; charset=utf-8");
    EXPECT_EQ(r.finalURL, web.url("feed.example", "/appcast.xml"));
    const auto requests = web.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].accept, "*/*");
    EXPECT_EQ(requests[1].userAgent, CheckedFetch::defaultUserAgent().toStdString());
}

TEST_F(CheckedFetchTest, ARedirectToAPrivateAddressIsNeverFollowed)
{
    web.page("intranet.example", "/admin", PageServer::html("secret"));
    web.mapHost("lan.example", QHostAddress("192.168.1.1"));
    const std::string loopback = "http://127.0.0.1:" + std::to_string(web.port()) + "/admin";
    const struct {
        const char* path;
        std::string location;
    } cases[] = {
        {"/to-loopback", loopback},
        {"/to-localhost", "http://localhost:" + std::to_string(web.port()) + "/admin"},
        {"/to-lan-literal", "http://10.0.0.1/admin"},
        {"/to-lan-name", web.url("lan.example", "/admin").toString().toStdString()},
        {"/to-metadata", "http://169.254.169.254/latest/meta-data/"},
        {"/to-mapped", "http://[::ffff:127.0.0.1]:" + std::to_string(web.port()) + "/admin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        web.page("public.example", c.path, PageServer::redirect(302, c.location));
        const auto r = get(web.url("public.example", c.path), options());
        EXPECT_EQ(r.outcome, Outcome::refused);
        EXPECT_TRUE(r.body.isEmpty());
    }
    EXPECT_EQ(web.total(), int(std::size(cases))) << "only the redirecting pages were asked";

    // A name within the tests' reach is still refused under the program's own reach.
    CheckedFetch::Options strict = options();
    strict.reach = web.reach(/*strict=*/true);
    EXPECT_EQ(get(web.url("intranet.example", "/admin"), strict).outcome, Outcome::refused);
    EXPECT_EQ(web.count("intranet.example", "/admin"), 0);
}

TEST_F(CheckedFetchTest, TheSizeCapEndsTheBody)
{
    web.page("pics.example", "/under.png", PageServer::stream(999, true, "image/png"));
    web.page("pics.example", "/at.png", PageServer::stream(1000, true, "image/png"));
    web.page("pics.example", "/chunked.png", PageServer::stream(5'000'000, false, "image/png", 2));
    const auto under = get(web.url("pics.example", "/under.png"), options(1000));
    ASSERT_EQ(under.outcome, Outcome::ok);
    EXPECT_EQ(under.body.size(), 999);
    EXPECT_EQ(get(web.url("pics.example", "/at.png"), options(1000)).outcome, Outcome::tooLarge);
    const auto chunked = get(web.url("pics.example", "/chunked.png"), options(100'000, {}, 60));
    EXPECT_EQ(chunked.outcome, Outcome::tooLarge);
    EXPECT_TRUE(chunked.body.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return web.streamCutShort(); }, 20000))
        << "the connection is dropped instead of the body being read whole";
}

TEST_F(CheckedFetchTest, StatusTypeAndTimeOutcomes)
{
    web.page("a.example", "/gone", PageServer::status(404));
    web.page("a.example", "/page", PageServer::html("<title>x</title>"));
    web.page("a.example", "/logo.svg", PageServer::reply(200, "image/svg+xml", "<svg/>"));
    web.page("a.example", "/untyped", PageServer::reply(200, "", "bytes"));
    PageServer::Reply slow = PageServer::html("late");
    slow.delayMs = 1500;
    web.page("a.example", "/slow", slow);

    const auto gone = get(web.url("a.example", "/gone"), options());
    EXPECT_EQ(gone.outcome, Outcome::badStatus);
    EXPECT_EQ(gone.status, 404);
    const QStringList images = {"image/*"};
    EXPECT_EQ(get(web.url("a.example", "/page"), options(100'000, images)).outcome, Outcome::wrongType);
    EXPECT_EQ(get(web.url("a.example", "/logo.svg"), options(100'000, images)).outcome, Outcome::ok);
    EXPECT_EQ(get(web.url("a.example", "/untyped"), options(100'000, images)).outcome, Outcome::wrongType);
    EXPECT_EQ(get(web.url("a.example", "/untyped"), options()).outcome, Outcome::ok) << "no list takes anything";
    EXPECT_EQ(get(web.url("a.example", "/slow"), options(100'000, {}, 0.3)).outcome, Outcome::timedOut);
    // A name whose only address has nothing listening (a closed loopback port).
    CheckedFetch::Options closed = options();
    closed.reach.hosts.insert("nobody.example", {QHostAddress(QHostAddress::LocalHost)});
    EXPECT_EQ(get(QUrl("http://nobody.example:1/"), closed).outcome, Outcome::unreachable);
    EXPECT_EQ(get(QUrl("file:///etc/passwd"), options()).outcome, Outcome::refused);
}

TEST_F(CheckedFetchTest, NoCookiesAreKeptOrSent)
{
    PageServer::Reply login = PageServer::redirect(302, "/home");
    login.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    web.page("shop.example", "/login", login);
    web.page("shop.example", "/home", PageServer::html("home"));
    ASSERT_TRUE(get(web.url("shop.example", "/login"), options()).ok());
    ASSERT_TRUE(get(web.url("shop.example", "/home"), options()).ok());
    for (const auto& r : web.requests())
        EXPECT_EQ(r.cookie, "") << r.path;
}

TEST(CheckedFetchTypes, MatchesMediaTypesAndFamilies)
{
    EXPECT_TRUE(CheckedFetch::acceptsType("", {}));
    EXPECT_TRUE(CheckedFetch::acceptsType("text/html; charset=utf-8", {"text/html"}));
    EXPECT_TRUE(CheckedFetch::acceptsType(" IMAGE/PNG ", {"image/*"}));
    EXPECT_FALSE(CheckedFetch::acceptsType("text/htmlx", {"text/html"}));
    EXPECT_FALSE(CheckedFetch::acceptsType("imagery/png", {"image/*"}));
    EXPECT_FALSE(CheckedFetch::acceptsType("", {"text/html"}));
}
