// The shared cache of link previews.
#include "app/links/LinkPreviews.h"

#include "base/Shared.h"
#include "app/links/LinkPreviewFetch.h"
#include "app/links/LinkReach.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kestrin {

namespace {

constexpr std::chrono::milliseconds kLandingPoll{50};

} // namespace

LinkPreviews::LinkPreviews(Fetcher fetcher, QObject* parent) : QObject(parent), fetcher_(std::move(fetcher)) {}

LinkPreviews::LinkPreviews()
    : LinkPreviews([](QUrl url) { return LinkPreviewFetch::fetch(std::move(url), LinkReach::forLinks()); })
{
}

LinkPreviews& LinkPreviews::shared()
{
    return sharedInstance<LinkPreviews>([] { return new LinkPreviews(); });
}

void LinkPreviews::setShared(LinkPreviews* previews) { installShared(previews); }

std::optional<LinkPreview> LinkPreviews::cached(const QUrl& url) const
{
    const auto it = cache_.constFind(url);
    if (it == cache_.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<LinkPreview> LinkPreviews::preview(QUrl url)
{
    if (const auto hit = cached(url))
        co_return *hit;
    if (inflight_.contains(url)) {
        // Someone else's fetch of this address: wait for it to land. Polled:
        // a queued connection to `ready` held across other addresses'
        // arrivals is called again after this waiter has finished and gone.
        while (!cache_.contains(url))
            co_await QCoro::sleepFor(kLandingPoll);
        co_return cache_.value(url);
    }
    inflight_.insert(url);
    QCoro::Task<LinkPreview> fetching = fetcher_(url);
    LinkPreview preview = co_await fetching;
    cache_.insert(url, preview);
    inflight_.remove(url);
    Q_EMIT ready(url);
    co_return preview;
}

} // namespace kestrin
