// The links kept on this machine (LinkReach::narrowed, what a run with
// KESTRIN_LINKS_LOOPBACK_ONLY=1 uses): a test's own loopback server is still
// read through its table, and every other name is answered without asking
// the resolver, by the checked fetch, the previews, the snapshot proxy and
// the snapshot's request guard alike. Each name asked of the resolver is a
// debug message of the program's own, recorded here.
#include "base/network/Addresses.h"
#include "app/links/CheckingProxy.h"
#include "app/links/LinkPreviewFetch.h"
#include "app/links/LinkReach.h"
#include "app/links/RequestGuard.h"
#include "support/Await.h"
#include "support/PageServer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The name-lookup messages given while it lives.
class LookupLog {
public:
    LookupLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("kestrin.network.lookup.debug=true"));
        current_ = this;
        previous_ = qInstallMessageHandler(&LookupLog::handle);
    }
    ~LookupLog()
    {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }

    QStringList lookedUp() const { return withPrefix(QStringLiteral("looking up ")); }
    QStringList keptFromTheResolver() const { return withPrefix(QStringLiteral("kept from the resolver: ")); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (current_ && context.category && qstrcmp(context.category, "kestrin.network.lookup") == 0)
            current_->messages_.append(message);
        else if (previous_)
            previous_(type, context, message);
    }
    QStringList withPrefix(const QString& prefix) const
    {
        QStringList hosts;
        for (const QString& m : messages_)
            if (m.startsWith(prefix))
                hosts.append(m.mid(prefix.size()));
        return hosts;
    }

    static inline LookupLog* current_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

CheckedFetch::Result get(const QUrl& url, const CheckedFetch::Reach& reach)
{
    CheckedFetch::Options options;
    options.reach = reach;
    options.timeout = 10;
    return test::await(CheckedFetch::get(url, options));
}

// One request through the proxy, from this thread; the proxy serves on the
// same event loop while the socket waits.
QByteArray throughProxy(CheckingProxy& proxy, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, proxy.port());
    QByteArray answer;
    if (!test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return answer;
    socket.write(request);
    test::waitUntil(
        [&] {
            answer += socket.readAll();
            return answer.contains("\r\n\r\n") || socket.state() == QAbstractSocket::UnconnectedState;
        },
        20000);
    return answer;
}

} // namespace

TEST(LinkReach, KeptToThisMachineATestsOwnServerIsReadAndNoOtherNameIsLookedUp)
{
    test::PageServer web;
    web.page("pages.example", "/", test::PageServer::html("<title>Own</title>"));
    web.page("pages.example", "/away", test::PageServer::redirect(302, "http://news.example.com/story"));
    web.mapHost("mapped.example", QHostAddress("93.184.216.34"));
    const CheckedFetch::Reach reach = LinkReach::narrowed(web.reach());
    LookupLog log;

    EXPECT_EQ(get(web.url("pages.example", "/"), reach).outcome, CheckedFetch::Outcome::ok);

    struct Case {
        const char* name;
        QUrl url;
        CheckedFetch::Outcome outcome;
    };
    const Case cases[] = {
        {"a name outside the table", QUrl("https://news.example.com/story"), CheckedFetch::Outcome::unreachable},
        {"a redirect from the own server to one", web.url("pages.example", "/away"),
         CheckedFetch::Outcome::unreachable},
        {"a public address literal", QUrl("http://93.184.216.34/"), CheckedFetch::Outcome::refused},
        {"a table name for a public address", web.url("mapped.example", "/"), CheckedFetch::Outcome::refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(c.url, reach).outcome, c.outcome) << c.name;
    EXPECT_EQ(log.lookedUp(), QStringList());
    EXPECT_EQ(log.keptFromTheResolver(), QStringList({"news.example.com", "news.example.com"}));
    // Only the own server's pages were asked for.
    EXPECT_EQ(web.total(), 2);
    EXPECT_EQ(web.count("pages.example", "/away"), 1);
}

TEST(LinkReach, TheProgramsReachKeptToThisMachineReachesNothing)
{
    const CheckedFetch::Reach reach = LinkReach::narrowed(CheckedFetch::Reach::internet());
    LookupLog log;

    // A preview: its host, nothing fetched.
    const LinkPreview preview = test::await(LinkPreviewFetch::fetch(QUrl("https://www.theguardian.com/travel"), reach));
    EXPECT_EQ(preview.host, "theguardian.com");
    EXPECT_FALSE(preview.title);

    // The snapshot's guard and proxy: refused, and the proxy's resolver is
    // never asked.
    RequestGuard guard(reach);
    EXPECT_FALSE(guard.admits(QUrl("https://en.wikipedia.org/wiki/Kestrel")));
    EXPECT_FALSE(guard.admits(QUrl("http://93.184.216.34/")));
    QStringList resolved;
    CheckingProxy proxy(reach, [&resolved](QString host) -> QCoro::Task<QList<QHostAddress>> {
        resolved.append(host);
        co_return QList<QHostAddress>{QHostAddress("93.184.216.34")};
    });
    ASSERT_TRUE(proxy.listen());
    const QByteArray tunnel = throughProxy(proxy, "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n");
    EXPECT_TRUE(tunnel.startsWith("HTTP/1.1 403")) << tunnel.constData();
    EXPECT_EQ(resolved, QStringList());
    EXPECT_EQ(proxy.refused(), QStringList({"example.org:443"}));

    EXPECT_EQ(log.lookedUp(), QStringList());
    EXPECT_EQ(log.keptFromTheResolver(), QStringList({"www.theguardian.com", "en.wikipedia.org", "example.org"}));
}

TEST(LinkReach, OnlyTakesReachAway)
{
    // Whatever the reach allowed off this machine goes; what it refused on
    // this machine stays refused.
    const CheckedFetch::Reach program = LinkReach::narrowed(CheckedFetch::Reach::internet());
    for (const char* address : {"93.184.216.34", "2606:2800:220:1::", "127.0.0.1", "::1", "192.168.1.2"})
        EXPECT_FALSE(program.allows(QHostAddress(QString::fromLatin1(address)))) << address;
    test::PageServer web;
    const CheckedFetch::Reach own = LinkReach::narrowed(web.reach());
    EXPECT_TRUE(own.allows(QHostAddress("127.0.0.1")));
    EXPECT_FALSE(own.allows(QHostAddress("93.184.216.34")));
    EXPECT_FALSE(own.lookUpNames);
    // This test program runs without the switch: the links reach as given.
    ASSERT_FALSE(LinkReach::loopbackOnly());
    EXPECT_TRUE(LinkReach::forLinks().lookUpNames);
    EXPECT_TRUE(LinkReach::forLinks().allows(QHostAddress("93.184.216.34")));
}
