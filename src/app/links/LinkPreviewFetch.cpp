// Fetching one link preview.
#include "app/links/LinkPreviewFetch.h"

#include "base/Background.h"
#include "notes/web/LinkMetadata.h"
#include "notes/web/WebPage.h"
#include "app/links/PreviewImage.h"

namespace kestrin::LinkPreviewFetch {

namespace {

// Icons tried per page before giving up.
constexpr int kIconAttempts = 3;

CheckedFetch::Options options(qint64 maxBytes, const CheckedFetch::Reach& reach)
{
    CheckedFetch::Options o;
    o.maxBytes = maxBytes;
    o.timeout = kTimeLimit;
    o.reach = reach;
    return o;
}

// One picture, decoded off the main thread; null when anything fails.
QCoro::Task<QImage> picture(QUrl url, qint64 maxBytes, int limit, CheckedFetch::Reach reach)
{
    // The same limits as for a page, but without a content type list, so the header's type is not
    // used here to turn a picture down.
    CheckedFetch::Options o = options(maxBytes, reach);
    // Servers label icons loosely (octet-stream, text/plain): the decoder,
    // not the header, decides what the bytes are.
    o.accept = "image/avif,image/webp,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5";
    QCoro::Task<CheckedFetch::Result> request = CheckedFetch::get(url, o);
    CheckedFetch::Result r = co_await request;
    if (!r.ok())
        co_return QImage();
    // The body is moved into the closure, so the background job owns its bytes and shares nothing
    // with this coroutine while it is suspended.
    auto decode = [body = std::move(r.body), limit] { return PreviewImage::decode(body, limit); };
    QCoro::Task<QImage> decoding = Background::run(std::move(decode));
    co_return co_await decoding;
}

} // namespace

QCoro::Task<LinkPreview> fetch(QUrl url, CheckedFetch::Reach reach)
{
    LinkPreview preview;
    // Filled in before the try block, so every way out, a caught exception included, returns a
    // preview with its host.
    preview.host = LinkMetadata::displayHost(url);
    try {
        CheckedFetch::Options o = options(kPageBytes, reach);
        o.contentTypes = {QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml")};
        o.accept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
        QCoro::Task<CheckedFetch::Result> request = CheckedFetch::get(url, o);
        CheckedFetch::Result page = co_await request;
        if (!page.ok()) {
            // Only these two outcomes set the flag. After any other failure it stays false, and
            // LinkPictures may still take a snapshot of the page.
            preview.unreachable =
                page.outcome == CheckedFetch::Outcome::unreachable || page.outcome == CheckedFetch::Outcome::refused;
            co_return preview;
        }

        auto parse = [body = std::move(page.body), finalURL = page.finalURL] {
            return LinkMetadata::parse(WebPage::decodeBody(body), finalURL);
        };
        QCoro::Task<LinkMetadata::Metadata> parsing = Background::run(std::move(parse));
        const LinkMetadata::Metadata metadata = co_await parsing;
        preview.title = metadata.title;

        int attempts = 0;
        for (const QUrl& icon : metadata.icons) {
            // Failed attempts count too. With five icons that all fail, the counter reads 0, 1 and
            // 2 for the first three; the fourth finds 3 and ends the loop, leaving the icon null.
            if (attempts++ >= kIconAttempts)
                break;
            QCoro::Task<QImage> loading = picture(icon, kIconBytes, kIconLimit, reach);
            preview.icon = co_await loading;
            if (!preview.icon.isNull())
                break;
        }
        // The picture gets a single attempt, after the icons are done. If it comes back null,
        // LinkPictures falls back to a snapshot.
        if (metadata.image) {
            QCoro::Task<QImage> loading = picture(*metadata.image, kImageBytes, kImageLimit, reach);
            preview.image = co_await loading;
        }
    } catch (...) {
        // A preview is a convenience: whatever failed leaves fields empty.
    }
    // Also reached after an exception, with whatever was filled in before it: a title already
    // parsed survives a picture that throws.
    co_return preview;
}

} // namespace kestrin::LinkPreviewFetch
