// Link pictures for QML.
#include "app/links/LinkImageProvider.h"

#include "notes/LinkFinder.h"
#include "app/links/LinkPictures.h"
#include "app/links/LinkPreviews.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

#include <cmath>

namespace kestrin {

// Serves link pictures to QML from the shared caches, through an image URL that carries both the
// address and the wanted shape. source() builds the URL from a kind and an encoded address,
// shaped() adds mode, size and corner radius as a query, and requestImage() takes both apart,
// looks the picture up and has shape() crop and round it. An address with no cached picture gives
// a null image.
LinkImageProvider::LinkImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

QString LinkImageProvider::source(const QString& kind, const QUrl& url)
{
    // Base64 keeps the address out of the image URL's own parsing.
    const QByteArray key = LinkFinder::absoluteString(url).toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("image://link/") + kind + QLatin1Char('/') + QString::fromLatin1(key);
}

QString LinkImageProvider::shaped(const QString& source, const QString& mode, QSizeF size, double radius)
{
    if (source.isEmpty())
        return source;
    return source + QStringLiteral("?mode=") + mode + QStringLiteral("&w=") + QString::number(size.width())
           + QStringLiteral("&h=") + QString::number(size.height()) + QStringLiteral("&r=") + QString::number(radius);
}

QImage LinkImageProvider::shape(const QImage& image, const QString& mode, const QSize& pixels, double radius)
{
    if (image.isNull() || pixels.isEmpty())
        return image;
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the corners outside the clip are never
    // painted.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), radius, radius);
    painter.setClipPath(clip);
    if (mode == QLatin1String("fill")) {
        // Cover the whole area, keeping proportions; the overflow is cropped.
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatioByExpanding);
        // A 200x100 image for 50x50 pixels scales to 100x50 and starts at x = -25, so 25 pixels
        // fall away on each side.
        const QRectF target((pixels.width() - scaled.width()) / 2, (pixels.height() - scaled.height()) / 2,
                            scaled.width(), scaled.height());
        painter.drawImage(target, image);
    } else {
        // Any other mode stretches the image to the area, whatever its proportions.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image);
    }
    painter.end();
    return out;
}

QImage LinkImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype mark = id.indexOf(QLatin1Char('?'));
    const QString path = mark < 0 ? id : id.left(mark);
    const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    QImage image;
    if (slash > 0) {
        const QString kind = path.left(slash);
        const QUrl url(
            QString::fromUtf8(QByteArray::fromBase64(path.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding)));
        if (kind == QLatin1String("picture")) {
            if (const auto picture = LinkPictures::shared().cached(url))
                image = *picture;
        } else if (const auto preview = LinkPreviews::shared().cached(url)) {
            // Any kind but "picture" and "icon" gets the preview's image.
            image = kind == QLatin1String("icon") ? preview->icon : preview->image;
        }
    }
    const QString mode = query.queryItemValue(QStringLiteral("mode"));
    if (!image.isNull() && !mode.isEmpty()) {
        const QSizeF points(query.queryItemValue(QStringLiteral("w")).toDouble(),
                            query.queryItemValue(QStringLiteral("h")).toDouble());
        const QSize pixels = requestedSize.isValid() && !requestedSize.isEmpty()
                                 ? requestedSize
                                 : QSize(int(std::lround(points.width())), int(std::lround(points.height())));
        // The radius is given in the same units as w, so it grows with the pixels: w=40 drawn 80
        // pixels wide gives 2, and r=6 becomes 12. A missing or zero w leaves it unscaled.
        const double scale = points.width() > 0 ? pixels.width() / points.width() : 1.0;
        image = shape(image, mode, pixels, query.queryItemValue(QStringLiteral("r")).toDouble() * scale);
    } else if (!image.isNull() && requestedSize.isValid() && requestedSize.width() < image.width()
               && requestedSize.height() < image.height()) {
        // Only ever made smaller for the view.
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace kestrin
