// The previews of web addresses every link view shows: fetched once per
// address per run of the program, shared by everyone who asks, failures
// remembered like successes (an address that failed is not tried again until
// the program restarts). Main thread.
#pragma once

#include "app/links/LinkPreview.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class LinkPreviews : public QObject {
    Q_OBJECT

public:
    // One fetch of one address; never fails (missing fields instead).
    using Fetcher = std::function<QCoro::Task<LinkPreview>(QUrl)>;

    explicit LinkPreviews(Fetcher fetcher, QObject* parent = nullptr);
    // Fetches through the checked fetch, on the open internet only (or only
    // on this machine: LinkReach).
    LinkPreviews();

    static LinkPreviews& shared();
    static void setShared(LinkPreviews* previews);

    // The preview of `url`: from memory, from the fetch already running for
    // it, or from a new fetch that finishes even if every caller goes away.
    QCoro::Task<LinkPreview> preview(QUrl url);
    // What is known without fetching.
    std::optional<LinkPreview> cached(const QUrl& url) const;

Q_SIGNALS:
    // A preview of `url` has arrived in the cache.
    void ready(const QUrl& url);

private:
    Fetcher fetcher_;
    QHash<QUrl, LinkPreview> cache_;
    QSet<QUrl> inflight_;
};

} // namespace kestrin
