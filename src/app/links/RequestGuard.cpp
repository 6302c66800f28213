// Holding a snapshot page's requests to the address policy.
#include "app/links/RequestGuard.h"

#include "base/network/Addresses.h"
#include "notes/web/LinkEnricher.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutexLocker>

namespace kestrin {

RequestGuard::RequestGuard(CheckedFetch::Reach reach) : reach_(std::move(reach)) {}

bool RequestGuard::hostAllowed(const QString& rawHost)
{
    // Lower case and no trailing dots, so "Example.COM." and "example.com" share one cached
    // verdict.
    QString host = rawHost.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    {
        // Held only for the cache lookup, because the name lookup below blocks. Two threads may
        // therefore look up the same new host at once; each stores its verdict and the later one
        // stays.
        QMutexLocker locker(&lock_);
        const auto it = hosts_.constFind(host);
        if (it != hosts_.constEnd())
            return *it;
    }
    QList<QHostAddress> addresses;
    if (std::optional<QList<QHostAddress>> known = reach_.known(host)) {
        addresses = *known;
    } else if (reach_.lookUpNames) {
        qCDebug(lcNameLookup).noquote() << "looking up" << host;
        addresses = QHostInfo::fromName(host).addresses(); // the engine's own lookup follows
    } else {
        qCDebug(lcNameLookup).noquote() << "kept from the resolver:" << host;
    }
    // The list is empty here when the lookup failed, or when the host is unknown and lookUpNames
    // is off; the answer of allowsAll for it is cached like the others.
    const bool ok = reach_.allowsAll(addresses);
    QMutexLocker locker(&lock_);
    hosts_.insert(host, ok);
    return ok;
}

bool RequestGuard::allows(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (!LinkEnricher::isFetchable(url))
        return false;
    return hostAllowed(url.host(QUrl::FullyEncoded));
}

bool RequestGuard::admits(const QUrl& url)
{
    // Called before the lock is taken: allows() can reach hostAllowed(), which locks the same
    // non-recursive mutex and would deadlock.
    if (allows(url))
        return true;
    QMutexLocker locker(&lock_);
    blocked_.append(url.toString());
    return false;
}

QStringList RequestGuard::blocked() const
{
    QMutexLocker locker(&lock_);
    return blocked_;
}

} // namespace kestrin
