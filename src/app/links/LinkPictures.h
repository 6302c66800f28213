// One picture for each web link a tile shows: the picture the page's preview
// offers, else a snapshot of the page itself taken off screen and kept as a
// JPEG in the data folder's "snapshots" folder for a week (none is taken of a
// page nothing answered for). Pictures found stay
// in memory for the run; one address never has two lookups at once; a lookup
// that found nothing is tried again next time. Main thread.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class LinkPreviews;

class LinkPictures : public QObject {
    Q_OBJECT

public:
    // Renders a page to an image; a null image when it cannot.
    using Snapshot = std::function<QCoro::Task<QImage>(QUrl)>;

    // `folder` is where the snapshot files live; `now` is the clock (tests).
    LinkPictures(LinkPreviews& previews, Snapshot snapshot, QString folder,
                 std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc, QObject* parent = nullptr);

    // Over the shared previews, the off-screen web view and the data folder.
    static LinkPictures& shared();
    static void setShared(LinkPictures* pictures);

    QCoro::Task<QImage> image(QUrl url);
    std::optional<QImage> cached(const QUrl& url) const;

    // The file of `url`'s snapshot.
    QString snapshotPath(const QUrl& url) const;

Q_SIGNALS:
    // A lookup for `url` ended (found or not).
    void finished(const QUrl& url);

private:
    QCoro::Task<QImage> load(QUrl url);
    // A kept snapshot, else a new one when the page answered its preview.
    QCoro::Task<QImage> snapshot(QUrl url, bool pageReached);

    LinkPreviews& previews_;
    Snapshot snapshot_;
    QString folder_;
    std::function<QDateTime()> now_;
    QHash<QUrl, QImage> cache_;
    QSet<QUrl> inflight_;
};

} // namespace kestrin
