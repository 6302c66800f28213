// The web view's request policy: every request a snapshot page makes,
// redirects included, is held to it before it is sent. Web
// addresses must pass LinkEnricher::isFetchable and every address their host
// resolves to must be allowed by the reach (public addresses only, in the
// program); data, blob and about addresses carry no network request and
// pass; every other scheme is blocked.
#pragma once

#include "notes/web/CheckedFetch.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QUrl>

namespace kestrin {

class RequestGuard {
public:
    explicit RequestGuard(CheckedFetch::Reach reach);

    // The decision for a request the page is about to send (any thread); a
    // refused one is remembered.
    bool admits(const QUrl& url);
    // The decision alone, for any address.
    bool allows(const QUrl& url);

    // Addresses turned down so far (for tests and diagnostics).
    QStringList blocked() const;

private:
    bool hostAllowed(const QString& host);

    CheckedFetch::Reach reach_;
    mutable QMutex lock_;
    QHash<QString, bool> hosts_; // lower-case host -> verdict
    QStringList blocked_;
};

} // namespace kestrin
