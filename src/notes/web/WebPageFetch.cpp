// Reading one web page over the network: a checked fetch (address policy on
// every hop, pinned addresses, size and time limits), then the body read as a
// PDF, HTML or plain text, following meta refreshes through the same checks.
#include "base/Background.h"
#include "notes/LinkFinder.h"
#include "notes/web/CheckedFetch.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/WebPage.h"

namespace kestrin::WebPage {

namespace {

// Fetches an address, picks a reading by content type and first bytes, and turns the body into a
// page. Decoding and parsing go through Background::run, with the coroutine awaiting each step. A
// meta refresh makes fetch() call itself with one refresh fewer, and the page it yields replaces
// the current one. Failures at any stage end as no page.
const QByteArray kAccept = "text/html,application/xhtml+xml,application/pdf;q=0.9,*/*;q=0.5";

// A decoded page and where its meta refresh leads.
struct Decoded {
    QString text;
    std::optional<QUrl> refresh;
};

// The site is left out of the test: it comes from the address, so it says nothing about whether
// the page had content.
bool isEmpty(const Page& p) { return p.title.isEmpty() && p.description.isEmpty() && p.text.isEmpty(); }

} // namespace

QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout)
{
    Reach reach = Reach::internet();
    co_return co_await fetch(url, maxChars, refreshesLeft, timeout, std::move(reach));
}

QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout, Reach reach)
{
    try {
        if (!LinkEnricher::isFetchable(url))
            co_return std::nullopt;
        CheckedFetch::Options options;
        options.maxBytes = kBodyLimit;
        options.timeout = timeout;
        options.redirectLimit = kRedirectLimit;
        options.accept = kAccept;
        options.reach = reach;
        auto request = CheckedFetch::get(url, std::move(options));
        CheckedFetch::Result response = co_await request;
        if (!response.ok())
            co_return std::nullopt;

        // Taken before the body is moved out below; relative refresh targets resolve against this
        // address, not the one asked for.
        const QUrl finalURL = response.finalURL;
        const QString site = siteOf(finalURL);
        const QString& type = response.contentType;
        // The leading bytes count as well, so a PDF sent under another content type is still read
        // as one.
        if (type.contains(QLatin1String("pdf")) || response.body.startsWith("%PDF")) {
            auto read = [body = std::move(response.body), url, finalURL, site, maxChars] {
                return readPDF(body, url, finalURL, site, maxChars);
            };
            co_return co_await Background::run(std::move(read));
        }
        // A response that names no type passes and is read as text.
        if (!type.isEmpty() && !type.contains(QLatin1String("html")) && !type.contains(QLatin1String("text")))
            co_return std::nullopt;

        auto decode = [body = std::move(response.body), finalURL, refreshesLeft] {
            Decoded d;
            d.text = decodeBody(body);
            // With none left the refresh is not even looked for, which ends a chain: starting at
            // 2, at most three pages are fetched.
            if (refreshesLeft > 0)
                d.refresh = metaRefresh(d.text, finalURL);
            return d;
        };
        Decoded decoded = co_await Background::run(std::move(decode));

        // A page that refreshes to itself is read as it stands instead of being fetched again.
        if (decoded.refresh && LinkFinder::absoluteString(*decoded.refresh) != LinkFinder::absoluteString(finalURL)) {
            std::optional<Page> next = co_await fetch(*decoded.refresh, maxChars, refreshesLeft - 1, timeout, reach);
            // When the target gives no page, control falls through and the current page's own text
            // is parsed, so decoded.text must not be moved before this point.
            if (next) {
                // The record carries the address the caller asked for, while its site remains that
                // of the page reached.
                next->url = LinkFinder::absoluteString(url);
                co_return next;
            }
        }

        auto parse = [text = std::move(decoded.text), url, site, maxChars] {
            return parseHTML(text, url, site, maxChars);
        };
        Page page = co_await Background::run(std::move(parse));
        if (isEmpty(page))
            co_return std::nullopt;
        co_return page;
    } catch (...) {
        // Exceptions from the awaited steps surface inside the try block and end here.
        co_return std::nullopt;
    }
}

} // namespace kestrin::WebPage
