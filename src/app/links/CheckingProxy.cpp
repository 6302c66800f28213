// The checking proxy: one lookup, one check, one connection to what was checked.
#include "app/links/CheckingProxy.h"

#include "base/Pace.h"
#include "base/network/Addresses.h"
#include "notes/web/LinkEnricher.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoroiodevice.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrin {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype kHeadLimit = 64 * 1024;
// How long a request head may take to arrive, all of it (scaled in tests).
constexpr int kHeadWaitMs = 15000;
// Waits that brought no byte before a head is taken as cut short: a socket
// that answers "ready" with nothing to read would otherwise spin the loop.
constexpr int kEmptyWaits = 3;
// How long a refused client has to take its answer before it is cut off.
constexpr int kClosingMs = 10000;

QByteArray answer(const char* status)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

const QByteArray kRefusal = answer("403 Forbidden");

// Sends the one answer a refused or failed request gets, and closes: the
// socket goes once it is closed, or when the client doesn't take the
// answer in time. A client already gone is simply let go.
void finish(QTcpSocket* client, const QByteArray& reply)
{
    if (client->state() != QAbstractSocket::ConnectedState) {
        client->abort();
        client->deleteLater();
        return;
    }
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    QTimer::singleShot(kClosingMs, client, [client] {
        client->abort();
        client->deleteLater();
    });
    client->write(reply);
    client->disconnectFromHost();
}

// The request head as the proxy forwards it to the origin: the target in
// origin form, no proxy headers, and one request per connection.
QByteArray originHead(const QByteArray& method, const QUrl& url, const QByteArray& version,
                      const QList<QByteArray>& headers)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray out = method + ' ' + path + ' ' + version + "\r\n";
    for (const QByteArray& h : headers) {
        const QByteArray name = h.left(h.indexOf(':')).trimmed().toLower();
        if (name == "proxy-connection" || name == "connection" || name == "keep-alive" || name == "proxy-authorization")
            continue;
        out += h + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

// Passes bytes both ways until either side closes, then closes the other.
void pipe(QTcpSocket* a, QTcpSocket* b)
{
    const auto forward = [](QTcpSocket* from, QPointer<QTcpSocket> to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] {
            if (to)
                to->write(from->readAll());
        });
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            if (to) {
                to->write(from->readAll());
                to->disconnectFromHost();
            }
        });
    };
    forward(a, b);
    forward(b, a);
    QObject::connect(a, &QTcpSocket::disconnected, a, &QObject::deleteLater);
    QObject::connect(b, &QTcpSocket::disconnected, b, &QObject::deleteLater);
}

} // namespace

CheckingProxy::CheckingProxy(CheckedFetch::Reach reach, Resolver resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), reach_(std::move(reach))
{
    if (!resolver_)
        resolver_ = [](QString host) { return Network::lookUp(std::move(host), 8000ms); };
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection())
            serve(client);
    });
}

bool CheckingProxy::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

bool CheckingProxy::adopt(qintptr listeningSocket) { return server_.setSocketDescriptor(listeningSocket); }

qintptr CheckingProxy::reserve(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

void CheckingProxy::setReach(CheckedFetch::Reach reach)
{
    QMutexLocker locker(&lock_);
    reach_ = std::move(reach);
}

QStringList CheckingProxy::refused() const
{
    QMutexLocker locker(&lock_);
    return refused_;
}

QStringList CheckingProxy::failed() const
{
    QMutexLocker locker(&lock_);
    return failed_;
}

QCoro::Task<QList<QHostAddress>> CheckingProxy::addressesOf(QString host)
{
    CheckedFetch::Reach reach;
    {
        QMutexLocker locker(&lock_);
        reach = reach_;
    }
    QList<QHostAddress> addresses;
    if (std::optional<QList<QHostAddress>> known = reach.known(host))
        addresses = *known;
    else if (reach.lookUpNames)
        addresses = co_await resolver_(host);
    else
        qCDebug(lcNameLookup).noquote() << "kept from the resolver:" << host;
    // Every address the name has must pass, as for the page's other requests.
    co_return reach.allowsAll(addresses) ? addresses : QList<QHostAddress>();
}

QCoro::Task<> CheckingProxy::serve(QTcpSocket* client)
{
    QPointer<QTcpSocket> guard(client);
    // The request head, read with bounds on its size, on the time it takes
    // and on waits that bring nothing; whatever ends the reading early ends
    // the request with one answer.
    QByteArray head = client->readAll();
    QElapsedTimer reading;
    reading.start();
    int emptyWaits = 0;
    QByteArray cutShort;
    while (!head.contains("\r\n\r\n")) {
        if (head.size() > kHeadLimit) {
            cutShort = answer("431 Request Header Fields Too Large");
            break;
        }
        if (client->bytesAvailable() > 0) {
            head += client->readAll();
            emptyWaits = 0;
            continue;
        }
        // Nothing more to read: the client has closed, or keeps waking us
        // with nothing, or takes too long.
        if (client->state() != QAbstractSocket::ConnectedState || emptyWaits >= kEmptyWaits) {
            cutShort = answer("400 Bad Request");
            break;
        }
        const qint64 left = Pace::scaled(kHeadWaitMs) - reading.elapsed();
        if (left <= 0) {
            cutShort = answer("408 Request Timeout");
            break;
        }
        co_await qCoro(client).waitForReadyRead(int(left));
        if (!guard)
            co_return;
        if (client->bytesAvailable() == 0)
            ++emptyWaits;
    }
    if (!cutShort.isEmpty()) {
        {
            QMutexLocker locker(&lock_);
            failed_.append(QString::fromLatin1(cutShort.mid(9, 3)));
        }
        finish(client, cutShort);
        co_return;
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    const QByteArray rest = head.mid(end + 4);
    QList<QByteArray> lines = head.left(end).split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    const QList<QByteArray> request = lines.takeFirst().split(' ');
    const bool tunnel = request.size() == 3 && request[0] == "CONNECT";
    QUrl url;
    if (tunnel)
        url = QUrl(QStringLiteral("https://") + QString::fromLatin1(request[1]) + QLatin1Char('/'));
    else if (request.size() == 3)
        url = QUrl(QString::fromLatin1(request[1]));
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    QList<QHostAddress> addresses;
    if (url.isValid() && (tunnel ? scheme == QLatin1String("https") : scheme == QLatin1String("http"))
        && LinkEnricher::isFetchable(url)) {
        QString host = url.host(QUrl::FullyEncoded).toLower();
        while (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        addresses = co_await addressesOf(host);
    }
    if (!guard)
        co_return;
    QTcpSocket* upstream = nullptr;
    if (!addresses.isEmpty()) {
        upstream = new QTcpSocket(this);
        // The address that was checked, never the name again.
        upstream->connectToHost(addresses.first(), quint16(port));
        // Connected, refused or timed out, whichever comes first: a refused
        // connection is answered at once, not when the wait runs out.
        QTimer settled;
        settled.setSingleShot(true);
        const auto settle = [&settled] { settled.start(0); };
        QObject::connect(upstream, &QTcpSocket::connected, &settled, settle);
        QObject::connect(upstream, &QTcpSocket::errorOccurred, &settled, settle);
        settled.start(10000);
        co_await settled;
        const bool connected = upstream->state() == QAbstractSocket::ConnectedState;
        if (!connected) {
            upstream->deleteLater();
            upstream = nullptr;
        }
    } else {
        QMutexLocker locker(&lock_);
        refused_.append(url.host() + QLatin1Char(':') + QString::number(port));
    }
    if (!guard) {
        if (upstream)
            upstream->deleteLater();
        co_return;
    }
    if (!upstream) {
        if (!addresses.isEmpty()) {
            QMutexLocker locker(&lock_);
            failed_.append(QStringLiteral("502"));
        }
        finish(client, addresses.isEmpty() ? kRefusal : answer("502 Bad Gateway"));
        co_return;
    }
    if (tunnel) {
        client->write("HTTP/1.1 200 Connection Established\r\n\r\n");
        upstream->write(rest);
    } else {
        upstream->write(originHead(request[0], url, request[2], lines) + rest);
    }
    pipe(client, upstream);
    // Bytes that came while connecting.
    if (client->bytesAvailable() > 0)
        upstream->write(client->readAll());
}

} // namespace kestrin
