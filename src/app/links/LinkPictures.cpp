// Link pictures: preview images, else page snapshots kept on disk.
#include "app/links/LinkPictures.h"

#include "base/DataDir.h"
#include "base/Shared.h"
#include "notes/web/ImageFit.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/SnapshotFiles.h"
#include "app/links/LinkPreviews.h"
#include "app/links/WebSnapshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kestrin {

namespace {

constexpr std::chrono::milliseconds kLandingPoll{50};
// Compression factor 0.72, on Qt's scale of 0 to 100.
constexpr int kJpegQuality = 72;

QByteArray jpegData(const QImage& image)
{
    const QSize fitted = ImageFit::within(image.size(), SnapshotFiles::kLongestSide);
    const QImage shown =
        fitted == image.size() ? image : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!shown.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kJpegQuality))
        return {};
    return bytes;
}

} // namespace

LinkPictures::LinkPictures(LinkPreviews& previews, Snapshot snapshot, QString folder, std::function<QDateTime()> now,
                           QObject* parent)
    : QObject(parent), previews_(previews), snapshot_(std::move(snapshot)), folder_(std::move(folder)),
      now_(std::move(now))
{
}

LinkPictures& LinkPictures::shared()
{
    return sharedInstance<LinkPictures>([] {
        auto snapshot = [](QUrl url) { return WebSnapshot::take(std::move(url)); };
        return new LinkPictures(LinkPreviews::shared(), snapshot, DataDir::file(SnapshotFiles::folderName()));
    });
}

void LinkPictures::setShared(LinkPictures* pictures) { installShared(pictures); }

std::optional<QImage> LinkPictures::cached(const QUrl& url) const
{
    const auto it = cache_.constFind(url);
    if (it == cache_.constEnd())
        return std::nullopt;
    return *it;
}

QString LinkPictures::snapshotPath(const QUrl& url) const
{
    return QDir(folder_).filePath(SnapshotFiles::fileName(url));
}

QCoro::Task<QImage> LinkPictures::image(QUrl url)
{
    if (const auto hit = cached(url))
        co_return *hit;
    if (inflight_.contains(url)) {
        // Polled: a queued connection to `finished` held across other
        // addresses' endings is called again after this waiter has gone.
        while (inflight_.contains(url))
            co_await QCoro::sleepFor(kLandingPoll);
        co_return cached(url).value_or(QImage());
    }
    inflight_.insert(url);
    QCoro::Task<QImage> loading = load(url);
    QImage picture = co_await loading;
    if (!picture.isNull())
        cache_.insert(url, picture);
    inflight_.remove(url);
    Q_EMIT finished(url);
    co_return picture;
}

QCoro::Task<QImage> LinkPictures::load(QUrl url)
{
    QCoro::Task<LinkPreview> previewing = previews_.preview(url);
    const LinkPreview preview = co_await previewing;
    if (!preview.image.isNull())
        co_return preview.image;
    QCoro::Task<QImage> taking = snapshot(url, !preview.unreachable);
    co_return co_await taking;
}

QCoro::Task<QImage> LinkPictures::snapshot(QUrl url, bool pageReached)
{
    // Pictures of the pages a person's notes link to: the owner's alone.
    // Errors show up as a failed write below, which is ignored.
    DataDir::makePrivateFolder(folder_);
    const QString path = snapshotPath(url);
    const QFileInfo info(path);
    if (info.exists() && SnapshotFiles::isFresh(info.lastModified().toUTC(), now_())) {
        QImageReader reader(path);
        reader.setAllocationLimit(64);
        const QImage kept = reader.read();
        if (!kept.isNull())
            co_return kept;
    }
    // A page nothing answered for gets no new snapshot: the web view would
    // meet the same, after loading its engine (offline, for every link).
    if (!pageReached || !LinkEnricher::isFetchable(url))
        co_return QImage();

    QCoro::Task<QImage> taking = snapshot_(url);
    const QImage taken = co_await taking;
    if (taken.isNull())
        co_return QImage();
    const QByteArray jpeg = jpegData(taken);
    if (jpeg.isEmpty())
        co_return taken;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(DataDir::kPrivateFile)
        && file.write(jpeg) == jpeg.size())
        file.commit();
    co_return taken;
}

} // namespace kestrin
