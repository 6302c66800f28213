// Holding a snapshot page's requests to the address policy.
#include "app/links/RequestGuard.h"

#include "notes/web/LinkEnricher.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QMutexLocker>

namespace kestrin {

RequestGuard::RequestGuard(CheckedFetch::Reach reach, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), reach_(std::move(reach))
{
}

bool RequestGuard::hostAllowed(const QString& rawHost)
{
    QString host = rawHost.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    {
        QMutexLocker locker(&lock_);
        const auto it = hosts_.constFind(host);
        if (it != hosts_.constEnd())
            return *it;
    }
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (reach_.hosts.contains(host))
        addresses = reach_.hosts.value(host);
    else if (literal.setAddress(host))
        addresses = {literal};
    else
        addresses = QHostInfo::fromName(host).addresses(); // the engine's own lookup follows
    bool ok = !addresses.isEmpty();
    for (const QHostAddress& a : addresses)
        ok = ok && reach_.allows && reach_.allows(a);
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

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (allows(url))
        return;
    info.block(true);
    QMutexLocker locker(&lock_);
    blocked_.append(url.toString());
}

QStringList RequestGuard::blocked() const
{
    QMutexLocker locker(&lock_);
    return blocked_;
}

} // namespace kestrin
