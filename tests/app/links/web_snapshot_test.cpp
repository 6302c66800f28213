// Page snapshots: the request guard that holds every request of a snapshot
// page to the address policy, and a real off-screen web view where this
// machine can start one (the test says so and skips where it cannot): a page
// that redirects to an address out of reach, and the checking proxy the view
// goes out through, given requests refused, cut short, too large or
// abandoned, each answered once and closed while the view goes on working.
#include "base/Pace.h"
#include "base/network/Addresses.h"
#include "app/links/RequestGuard.h"
#include "app/links/WebSnapshot.h"
#include "support/Await.h"
#include "support/PageServer.h"
#include "support/ProxyClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(RequestGuard, OnlyPublicWebAddressesAndInlineContent)
{
    // Names answered from a table, as the program's resolver would.
    CheckedFetch::Reach reach;
    reach.allows = &Network::isPublic;
    reach.hosts.insert("news.example.com", {QHostAddress("93.184.216.34")});
    reach.hosts.insert("rebound.example.com", {QHostAddress("93.184.216.34"), QHostAddress("10.1.2.3")});
    reach.hosts.insert("inside.example.com", {QHostAddress("192.168.1.10")});
    RequestGuard guard(reach);
    const std::pair<const char*, bool> cases[] = {
        {"https://news.example.com/article", true},
        {"http://93.184.216.34/x.css", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"blob:https://news.example.com/1234", true},
        {"about:blank", true},
        {"https://inside.example.com/", false},  // a name for a private address
        {"https://rebound.example.com/", false}, // any private answer is enough
        {"http://127.0.0.1:8080/", false},
        {"http://localhost/", false},
        {"http://[::1]/", false},
        {"http://169.254.169.254/latest/meta-data/", false}, // cloud metadata
        {"http://[fe80::1]/", false},
        {"http://10.0.0.1/", false},
        {"http://router.local/", false},
        {"file:///etc/passwd", false},
        {"ftp://news.example.com/", false},
        {"chrome://settings", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(guard.allows(QUrl(QString::fromUtf8(url))), allowed) << url;
}

TEST(WebSnapshot, RendersAPageOffScreenWhereTheWebViewCanStart)
{
    if (!WebSnapshot::available())
        GTEST_SKIP() << "the off-screen web view cannot start in this process (no Qt WebEngine QML module, or "
                        "the process was not prepared before its application object)";
    const QUrl page("data:text/html,<html><body style='margin:0;background:rgb(0,128,255)'></body></html>");
    const QImage image = test::await(WebSnapshot::take(page), 60000);
    if (image.isNull())
        GTEST_SKIP() << "the web view started but drew nothing here (no usable graphics backend)";
    EXPECT_EQ(image.size(), QSize(WebSnapshot::kWidth, WebSnapshot::kHeight));
    EXPECT_EQ(image.pixelColor(640, 400), QColor(0, 128, 255));

    // A page on this machine is never loaded at all.
    EXPECT_TRUE(test::await(WebSnapshot::take(QUrl("http://127.0.0.1:9/")), 60000).isNull());
}

namespace {

// A server that only counts who reaches it: the address out of reach.
struct Unreachable {
    Unreachable()
    {
        listening = server.listen(QHostAddress("127.0.0.2"), 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                s->close();
                s->deleteLater();
            }
        });
    }
    QTcpServer server;
    bool listening = false;
    int connections = 0;
};

} // namespace

TEST(WebSnapshot, ARedirectOutOfReachAndRequestsCutShortEachEndOnceAndTheViewGoesOn)
{
    if (!WebSnapshot::available() || WebSnapshot::proxyPort() == 0)
        GTEST_SKIP() << "the off-screen web view cannot start in this process";
    Unreachable inside;
    ASSERT_TRUE(inside.listening);
    test::PageServer web;
    const std::string insideURL = "http://127.0.0.2:" + std::to_string(inside.server.serverPort()) + "/secret";
    web.page("site.example", "/moved", test::PageServer::redirect(302, insideURL));
    web.page(
        "site.example", "/named",
        test::PageServer::redirect(302, "http://inside.example:" + std::to_string(inside.server.serverPort()) + "/"));
    web.page("site.example", "/page",
             test::PageServer::html("<html><body style='margin:0;background:rgb(0,128,255)'></body></html>"));
    CheckedFetch::Reach reach = web.reach();
    reach.hosts.insert("inside.example", {QHostAddress("127.0.0.2")});
    reach.allows = [](const QHostAddress& a) { return a == QHostAddress::LocalHost; };

    // Pages that redirect out of reach: nothing reaches the address, and the
    // snapshot ends (a proxy that spun would hold this thread for good).
    for (const char* path : {"/moved", "/named"}) {
        QElapsedTimer took;
        took.start();
        test::await(WebSnapshot::take(web.url("site.example", path), reach), 60000);
        EXPECT_LT(took.elapsed(), 30000) << path;
        EXPECT_EQ(web.count("site.example", path), 1) << path;
    }
    EXPECT_EQ(inside.connections, 0);

    // The proxy the view goes out through, given what a careless or hostile
    // client sends: one answer each, then closed.
    Pace::setScale(0.02); // the head's 15 s limit, 0.3 s here
    const quint16 port = WebSnapshot::proxyPort();
    const std::string refusedHead = "GET " + insideURL + " HTTP/1.1\r\nHost: 127.0.0.2\r\n\r\n";
    // A client that goes first gets no answer (none can reach it), only an
    // end: the cases after it show the proxy still serving.
    const struct {
        const char* what;
        std::string bytes;
        test::Then then;
        const char* status; // the answer's status line; none: no answer can reach the client
    } cases[] = {
        {"a connection opened and closed unused", "", test::Then::goes, nullptr},
        {"a head cut short, then the client goes", "GET http://site.example/page HTTP/1.1\r\n", test::Then::goes,
         nullptr},
        {"a head cut short, then the client stops sending", "GET http://site.example/page HTTP/1.1\r\nHo",
         test::Then::stopsSending, nullptr},
        {"nothing, then the client stops sending", "", test::Then::stopsSending, nullptr},
        {"a request out of reach", refusedHead, test::Then::waits, "HTTP/1.1 403 Forbidden\r\n"},
        {"a head that never ends", "GET http://site.example/page HTTP/1.1\r\nX: y", test::Then::waits,
         "HTTP/1.1 408 Request Timeout\r\n"},
        {"a head larger than any request", "GET http://site.example/page HTTP/1.1\r\nX: " + std::string(70000, 'x'),
         test::Then::waits, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
    };
    for (const auto& c : cases) {
        bool closed = false;
        const std::string answer = test::askProxy(port, c.bytes, c.then, &closed);
        if (c.then == test::Then::goes)
            continue;
        EXPECT_TRUE(closed) << c.what << ": the proxy closes";
        if (c.status)
            EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
        else
            EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0) == 0)
                << c.what << ": " << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << c.what << ": one answer at most: " << answer;
    }
    Pace::setScale(1);
    EXPECT_EQ(inside.connections, 0);

    // After all of it the view still draws a page.
    const QImage image = test::await(WebSnapshot::take(web.url("site.example", "/page"), reach), 60000);
    if (image.isNull())
        GTEST_SKIP() << "the web view started but drew nothing here (no usable graphics backend)";
    EXPECT_EQ(image.pixelColor(640, 400), QColor(0, 128, 255));
}
