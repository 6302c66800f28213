// Address classification and the asynchronous name lookup.
#include "base/network/Addresses.h"

#include <QCoro/QCoroSignal>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QPromise>

#include <array>
#include <cstdint>
#include <memory>

Q_LOGGING_CATEGORY(lcNameLookup, "kestrin.network.lookup", QtWarningMsg)

namespace kestrin::Network {
namespace {

struct Block4 {
    quint32 base;
    int bits;
};

constexpr quint32 v4(int a, int b, int c, int d)
{
    return (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d);
}

// Every IPv4 range that is not the public internet.
constexpr std::array<Block4, 16> kBlocked4 = {{
    {v4(0, 0, 0, 0), 8},       // "this network", unspecified
    {v4(10, 0, 0, 0), 8},      // private
    {v4(100, 64, 0, 0), 10},   // shared address space (carrier-grade NAT)
    {v4(127, 0, 0, 0), 8},     // loopback
    {v4(169, 254, 0, 0), 16},  // link-local (cloud metadata services live here)
    {v4(172, 16, 0, 0), 12},   // private
    {v4(192, 0, 0, 0), 24},    // protocol assignments
    {v4(192, 0, 2, 0), 24},    // documentation
    {v4(192, 88, 99, 0), 24},  // 6to4 relay anycast
    {v4(192, 168, 0, 0), 16},  // private
    {v4(198, 18, 0, 0), 15},   // benchmarking
    {v4(198, 51, 100, 0), 24}, // documentation
    {v4(203, 0, 113, 0), 24},  // documentation
    {v4(224, 0, 0, 0), 4},     // multicast
    {v4(240, 0, 0, 0), 4},     // reserved, broadcast
    {v4(255, 255, 255, 255), 32},
}};

bool isPublic4(quint32 a)
{
    for (const Block4& b : kBlocked4) {
        const quint32 mask = b.bits == 0 ? 0 : ~quint32(0) << (32 - b.bits);
        if ((a & mask) == b.base)
            return false;
    }
    return true;
}

quint32 embedded4(const Q_IPV6ADDR& a, int at)
{
    return (quint32(a[at]) << 24) | (quint32(a[at + 1]) << 16) | (quint32(a[at + 2]) << 8) | quint32(a[at + 3]);
}

bool allZero(const Q_IPV6ADDR& a, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (a[i] != 0)
            return false;
    return true;
}

bool isPublic6(const Q_IPV6ADDR& a)
{
    // ::/96 holds the unspecified and loopback addresses and the old
    // IPv4-compatible form; ::ffff:0:0/96 is the IPv4-mapped form.
    if (allZero(a, 0, 10)) {
        if (a[10] == 0 && a[11] == 0)
            return isPublic4(embedded4(a, 12));
        if (a[10] == 0xff && a[11] == 0xff)
            return isPublic4(embedded4(a, 12));
        return false; // nothing public lives in ::/80 otherwise
    }
    // NAT64: 64:ff9b::/96 carries an IPv4 address; 64:ff9b:1::/48 is local use.
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b) {
        if (allZero(a, 4, 12))
            return isPublic4(embedded4(a, 12));
        return false;
    }
    if (a[0] == 0x01 && a[1] == 0x00 && allZero(a, 2, 8))
        return false; // 100::/64 discard
    if (a[0] == 0x20 && a[1] == 0x01 && (a[2] & 0xfe) == 0x00)
        return false; // 2001::/23 protocol assignments, Teredo among them
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8)
        return false; // 2001:db8::/32 documentation
    if (a[0] == 0x20 && a[1] == 0x02)
        return isPublic4(embedded4(a, 2)); // 6to4 carries the IPv4 address
    if (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xf0) == 0x00)
        return false; // 3fff::/20 documentation
    if ((a[0] & 0xfe) == 0xfc)
        return false; // fc00::/7 unique local
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80)
        return false; // fe80::/10 link-local
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0)
        return false; // fec0::/10 site-local
    if (a[0] == 0xff)
        return false; // multicast
    // Only global unicast (2000::/3) is routed on the internet.
    return (a[0] & 0xe0) == 0x20;
}

} // namespace

bool isPublic(const QHostAddress& address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol: return isPublic4(address.toIPv4Address());
    case QAbstractSocket::IPv6Protocol: return isPublic6(address.toIPv6Address());
    default: return false;
    }
}

QCoro::Task<QList<QHostAddress>> lookUp(QString host, std::chrono::milliseconds limit)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        co_return QList<QHostAddress>{literal};
    if (host.isEmpty())
        co_return QList<QHostAddress>();
    qCDebug(lcNameLookup).noquote() << "looking up" << host;

    auto promise = std::make_shared<QPromise<QList<QHostAddress>>>();
    promise->start();
    QFutureWatcher<QList<QHostAddress>> watcher;
    watcher.setFuture(promise->future());
    // The answer is delivered to `receiver`; once it is gone (time-out, end of
    // this call) a late answer is dropped.
    auto receiver = std::make_unique<QObject>();
    auto deliver = [promise](const QHostInfo& info) {
        promise->addResult(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        promise->finish();
    };
    const int id = QHostInfo::lookupHost(host, receiver.get(), deliver);
    const auto finished = co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
    if (!finished) {
        QHostInfo::abortHostLookup(id);
        co_return QList<QHostAddress>();
    }
    co_return watcher.future().result();
}

} // namespace kestrin::Network
