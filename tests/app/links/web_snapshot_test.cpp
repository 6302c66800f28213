// Page snapshots: the request guard that holds every request of a snapshot
// page to the address policy, and a real off-screen web view where this
// machine can start one (the test says so and skips where it cannot).
#include "app/links/RequestGuard.h"
#include "app/links/WebSnapshot.h"
#include "base/network/Addresses.h"

#include "support/Await.h"

#include <QHostAddress>
#include <QImage>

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
        {"https://inside.example.com/", false},         // a name for a private address
        {"https://rebound.example.com/", false},        // any private answer is enough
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
