// The snapshot view's checking proxy over real loopback sockets: a name that
// answers an allowed address to the first lookup and a loopback one to the
// next (DNS rebinding) never reaches the loopback server; plain requests and
// tunnels go to the address that was checked; a request refused, failed, cut
// short, too large or never ended gets one answer and the connection ends.
#include "base/Pace.h"
#include "app/links/CheckingProxy.h"
#include "support/ProxyClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestrin;

namespace {

// A web server that answers every request with its own name.
class NamedServer : public QObject {
public:
    NamedServer(const QHostAddress& address, quint16 port, QByteArray name) : name_(std::move(name))
    {
        listening = server_.listen(address, port);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    received += s->readAll();
                    if (!received.contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(name_.size())
                             + "\r\nConnection: close\r\n\r\n" + name_);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

    bool listening = false;
    int connections = 0;
    QByteArray received;

private:
    QTcpServer server_;
    QByteArray name_;
};

// Sends `bytes` to the proxy from another thread and returns all it answers,
// while this thread's event loop serves the proxy and the servers.
std::string throughProxy(quint16 proxyPort, const std::string& bytes)
{
    std::string answer;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(proxyPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            ::send(fd, bytes.data(), bytes.size(), 0);
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, std::size_t(n));
        }
        ::close(fd);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    return answer;
}

struct RebindingWorld {
    RebindingWorld()
        : internal(QHostAddress("127.0.0.1"), 0, "internal page"),
          outside(QHostAddress("127.0.0.2"), internal.port(), "outside page"),
          proxy(CheckedFetch::Reach{[](const QHostAddress& a) { return a == QHostAddress("127.0.0.2"); }, {}},
                [this](QString host) -> QCoro::Task<QList<QHostAddress>> {
                    lookups.append(host);
                    // Allowed to the first lookup, this machine to every later one.
                    co_return QList<QHostAddress>{QHostAddress(lookups.size() == 1 ? "127.0.0.2" : "127.0.0.1")};
                })
    {
    }

    std::string get(const std::string& host)
    {
        const std::string port = std::to_string(internal.port());
        return throughProxy(proxy.port(), "GET http://" + host + ":" + port + "/page HTTP/1.1\r\nHost: " + host + ":"
                                              + port + "\r\nProxy-Connection: keep-alive\r\n\r\n");
    }

    NamedServer internal;
    NamedServer outside;
    QStringList lookups;
    CheckingProxy proxy;
};

} // namespace

TEST(CheckingProxy, ConnectsToTheAddressItCheckedNeverToASecondLookup)
{
    RebindingWorld w;
    ASSERT_TRUE(w.internal.listening);
    if (!w.outside.listening)
        GTEST_SKIP() << "127.0.0.2 can't be bound here";
    ASSERT_TRUE(w.proxy.listen());

    const std::string answer = w.get("rebind.example.com");
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("outside page"), std::string::npos) << answer;
    EXPECT_EQ(w.lookups.size(), 1) << "one lookup per request";
    // Forwarded in origin form, one request per connection, no proxy headers.
    EXPECT_TRUE(w.outside.received.startsWith("GET /page HTTP/1.1\r\n")) << w.outside.received.toStdString();
    EXPECT_TRUE(w.outside.received.contains("Connection: close\r\n"));
    EXPECT_FALSE(w.outside.received.toLower().contains("proxy-connection"));

    // The name now answers this machine: refused, and nothing reaches it.
    const std::string refused = w.get("rebind.example.com");
    EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;
    EXPECT_EQ(w.internal.connections, 0);
    EXPECT_EQ(w.proxy.refused().size(), 1);
}

TEST(CheckingProxy, RebindingAfterTheWebViewsOwnCheckIsRefused)
{
    // The request guard looks the name up first and lets it through; the
    // proxy's lookup is the second and gets this machine.
    RebindingWorld w;
    ASSERT_TRUE(w.internal.listening);
    ASSERT_TRUE(w.proxy.listen());
    w.lookups.append("the request guard's check");
    const std::string answer = w.get("rebind.example.com");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    EXPECT_EQ(w.internal.connections, 0);
}

TEST(CheckingProxy, TunnelsOnlyToCheckedAddressesAndRefusesOtherSchemes)
{
    RebindingWorld w;
    ASSERT_TRUE(w.internal.listening);
    if (!w.outside.listening)
        GTEST_SKIP() << "127.0.0.2 can't be bound here";
    quint16 port = 0;
    const qintptr reserved = CheckingProxy::reserve(&port);
    ASSERT_GE(reserved, 0);
    ASSERT_TRUE(w.proxy.adopt(reserved));
    ASSERT_EQ(w.proxy.port(), port);

    const std::string target = "rebind.example.com:" + std::to_string(w.internal.port());
    std::string answer = throughProxy(port, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target
                                                + "\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 Connection Established\r\n\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("outside page"), std::string::npos) << answer;

    answer = throughProxy(port, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    answer = throughProxy(port, "CONNECT 127.0.0.1:" + std::to_string(w.internal.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    answer = throughProxy(port, "GET ftp://127.0.0.2/x HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << answer;
    EXPECT_EQ(w.internal.connections, 0);
}

TEST(CheckingProxy, EveryRequestItCannotServeEndsOnceAndItServesOn)
{
    RebindingWorld w;
    ASSERT_TRUE(w.internal.listening);
    ASSERT_TRUE(w.outside.listening);
    ASSERT_TRUE(w.proxy.listen());
    Pace::setScale(0.02); // the head's 15 s limit, 0.3 s here
    // An allowed address where nothing listens: the lookup's first answer
    // is the allowed one; a port found free a moment ago.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress("127.0.0.2"), 0));
    const std::string closedPort = std::to_string(gone.serverPort());
    gone.close();
    const struct {
        const char* what;
        std::string bytes;
        test::Then then;
        const char* status; // none: no answer can reach the client
    } cases[] = {
        {"a connection opened and closed unused", "", test::Then::goes, nullptr},
        {"a head cut short, then the client goes", "GET http://rebind.example.com/ HTTP/1.1\r\n", test::Then::goes,
         nullptr},
        {"a head cut short, then the client stops sending", "GET http://rebind.example.com/ HTTP/1.1\r\nHo",
         test::Then::stopsSending, nullptr},
        {"nothing, then the client stops sending", "", test::Then::stopsSending, nullptr},
        {"a head that never ends", "GET http://rebind.example.com/ HTTP/1.1\r\nX: y", test::Then::waits,
         "HTTP/1.1 408 Request Timeout\r\n"},
        {"a head larger than any request", "GET http://rebind.example.com/ HTTP/1.1\r\nX: " + std::string(70000, 'x'),
         test::Then::waits, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        {"an allowed address that doesn't answer",
         "GET http://rebind.example.com:" + closedPort + "/ HTTP/1.1\r\nHost: rebind.example.com\r\n\r\n",
         test::Then::waits, "HTTP/1.1 502 Bad Gateway\r\n"},
        {"a request out of reach (the name now answers this machine)",
         "GET http://rebind.example.com/ HTTP/1.1\r\nHost: rebind.example.com\r\n\r\n", test::Then::waits,
         "HTTP/1.1 403 Forbidden\r\n"},
    };
    for (const auto& c : cases) {
        bool closed = false;
        const std::string answer = test::askProxy(w.proxy.port(), c.bytes, c.then, &closed);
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
    EXPECT_TRUE(w.proxy.failed().contains("408"));
    EXPECT_TRUE(w.proxy.failed().contains("431"));
    EXPECT_TRUE(w.proxy.failed().contains("502"));
    EXPECT_EQ(w.internal.connections, 0);

    // And it still serves a request it can.
    w.lookups.clear();
    const std::string served = w.get("rebind.example.com");
    EXPECT_NE(served.find("outside page"), std::string::npos) << served;
}
