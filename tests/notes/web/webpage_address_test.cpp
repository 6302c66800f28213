// Which addresses the page reader may read: the address test on links, the
// program's own check of resolved addresses, and that the reader sends
// nothing to a name that resolves to this machine or the local network.
#include "base/network/Addresses.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkTestSupport.h"
#include "notes/web/WebPage.h"
#include "support/PageServer.h"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(WebPageAddress, OnlyPublicAddressesPass)
{
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"8.8.8.8", true},
        {"93.184.216.34", true},
        {"172.32.0.1", true},
        {"100.63.255.255", true},
        {"100.128.0.1", true},
        {"2606:4700:4700::1111", true},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::808:808", true}, // NAT64 of 8.8.8.8
        {"2002:808:808::1", true},  // 6to4 of 8.8.8.8
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"127.0.0.1", false},
        {"127.255.255.254", false},
        {"10.0.0.1", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"100.127.255.255", false},
        {"192.0.2.10", false},
        {"198.18.0.1", false},
        {"224.0.0.251", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::", false},
        {"::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.1.2.3", false},
        {"::ffff:169.254.169.254", false},
        {"::127.0.0.1", false},
        {"64:ff9b::7f00:1", false}, // NAT64 of 127.0.0.1
        {"64:ff9b:1::1", false},
        {"2002:7f00:1::1", false},   // 6to4 of 127.0.0.1
        {"2002:c0a8:101::1", false}, // 6to4 of 192.168.1.1
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fe80::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2001::1", false}, // Teredo
        {"100::1", false},
    };
    for (const Case& c : cases) {
        const QHostAddress a(QString::fromLatin1(c.address));
        ASSERT_FALSE(a.isNull()) << c.address;
        EXPECT_EQ(Network::isPublic(a), c.isPublic) << c.address;
    }
    EXPECT_FALSE(Network::isPublic(QHostAddress()));
}

TEST(WebPageAddress, LinksTheProgramMayRead)
{
    struct Case {
        const char* url;
        bool fetchable;
    };
    const Case cases[] = {
        {"https://example.com/page", true},
        {"HTTP://Example.COM/", true},
        {"http://172.32.0.1/", true},
        {"http://8.8.8.8/dns", true},
        {"https://news.example:8443/a?utm_source=x", true},
        {"ftp://example.com/file", false},
        {"mailto:someone@example.com", false},
        {"file:///etc/passwd", false},
        {"http:///nohost", false},
        {"http://localhost/", false},
        {"http://localhost:8080/admin", false},
        {"http://intranet/", false},
        {"http://printer.local/", false},
        {"http://printer.local./", false},
        {"http://metadata.google.internal/", false},
        {"http://localhost./", false},
        {"http://api.localhost/", false},
        {"http://api.localhost./", false},
        {"http://127.0.0.1/", false},
        {"http://127.0.0.1./", false},
        {"http://10.0.0.5/", false},
        {"http://192.168.1.1/", false},
        {"http://169.254.169.254/latest/meta-data/", false},
        {"http://0.0.0.0/", false},
        {"http://172.16.0.1/", false},
        {"http://172.31.0.1/", false},
        {"http://10.example.com/", false}, // only the beginning is tested
        {"http://100.64.0.1/", false},
        {"http://224.0.0.1/", false},
        {"http://2130706433/", false}, // decimal form of 127.0.0.1
        {"http://0x7f.1/", false},     // hex form
        {"http://0177.0.0.1/", false}, // octal form
        {"http://127.1/", false},
        {"http://[::1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://[::ffff:a00:1]/", false},
        {"http://[fd00::1]/", false},
        {"http://[fe80::1]/", false},
        {"http://[2606:4700:4700::1111]/", false}, // no dot: refused like a single-label name
        // A secret the mask would hide is never sent anywhere.
        {"https://api.example.com/v1?access_token=ghp_16C7e42F292c6912E7710c838347Ae178B4a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkEnricher::isFetchable(QUrl(QString::fromLatin1(c.url))), c.fetchable) << c.url;
}

TEST(WebPageAddress, LooksUpNamesThroughTheSystemResolver)
{
    const QList<QHostAddress> local =
        test::awaitTask(Network::lookUp(QStringLiteral("localhost"), std::chrono::milliseconds(5000)));
    ASSERT_FALSE(local.isEmpty());
    for (const QHostAddress& a : local)
        EXPECT_TRUE(a.isLoopback()) << a.toString().toStdString();
    EXPECT_EQ(test::awaitTask(Network::lookUp(QStringLiteral("10.1.2.3"), std::chrono::milliseconds(10))),
              QList<QHostAddress>{QHostAddress("10.1.2.3")});
    EXPECT_TRUE(
        test::awaitTask(Network::lookUp(QStringLiteral("no-such-host.invalid"), std::chrono::milliseconds(5000)))
            .isEmpty());
}

TEST(WebPageAddress, NamesResolvingToThisMachineOrTheLocalNetworkAreNeverContacted)
{
    test::PageServer web;
    web.page("sneaky.example", "/", test::PageServer::html("<title>Internal</title>"));
    web.mapHost("intranet.example", QHostAddress("10.20.30.40"));
    web.mapHost("mapped.example", QHostAddress("::ffff:127.0.0.1"));
    web.mapHost("cgnat.example", QHostAddress("100.64.1.1"));

    // The program's own check: loopback is out of reach even for a public name.
    for (const char* host : {"sneaky.example", "intranet.example", "mapped.example", "cgnat.example"}) {
        const auto page = test::awaitTask(WebPage::fetch(web.url(host, "/"), 4000, 2, 5, web.reach(/*strict=*/true)));
        EXPECT_FALSE(page) << host;
    }
    // One bad address among several is enough to refuse the name.
    WebPage::Reach mixed = web.reach(true);
    mixed.hosts.insert("mixed.example", {QHostAddress("93.184.216.34"), QHostAddress("127.0.0.1")});
    EXPECT_FALSE(test::awaitTask(WebPage::fetch(web.url("mixed.example", "/"), 4000, 2, 5, mixed)));
    EXPECT_EQ(web.total(), 0);

    // The tests' wider reach reaches the loopback server, and only it.
    EXPECT_TRUE(test::awaitTask(WebPage::fetch(web.url("sneaky.example", "/"), 4000, 2, 5, web.reach())));
    EXPECT_FALSE(test::awaitTask(WebPage::fetch(web.url("intranet.example", "/"), 4000, 2, 5, web.reach())));
    EXPECT_EQ(web.total(), 1);
}
