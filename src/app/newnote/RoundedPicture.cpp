// A rounded, outlined picture painted into its box.
#include "app/newnote/RoundedPicture.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrin {

// Antialiasing is switched on for the item here, while paint() sets the painter's own hints each
// time it draws.
RoundedPicture::RoundedPicture(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

QImage RoundedPicture::load(const QUrl& source)
{
    // A local file is read by path; any other scheme but "data" yields a null image, so nothing is
    // fetched over a network.
    if (source.isLocalFile())
        return QImage(source.toLocalFile());
    if (source.scheme() != QLatin1String("data"))
        return {};
    // data:[<type>][;base64],<data>
    const QByteArray all = source.toEncoded(QUrl::FullyEncoded);
    // Only the first comma ends the header, since unencoded data may hold more commas.
    const qsizetype comma = all.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray head = all.left(comma);
    // Percent escapes are undone before base64, because the URL may carry "+", "/" or "=" as
    // escapes.
    const QByteArray body = QByteArray::fromPercentEncoding(all.mid(comma + 1));
    const QByteArray bytes = head.endsWith(";base64") ? QByteArray::fromBase64(body) : body;
    return QImage::fromData(bytes);
}

void RoundedPicture::setSource(const QUrl& source)
{
    if (source_ == source)
        return;
    source_ = source;
    // Loaded before the signal, since sourceSize shares sourceChanged and is read from image_.
    image_ = load(source);
    Q_EMIT sourceChanged();
    update();
}

void RoundedPicture::setRadius(double radius)
{
    if (qFuzzyCompare(radius_, radius))
        return;
    radius_ = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedPicture::setOutline(const QColor& colour)
{
    if (outline_ == colour)
        return;
    outline_ = colour;
    Q_EMIT outlineChanged();
    update();
}

void RoundedPicture::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    // Scaled to fit, centred.
    QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    // A 400x400 picture in a 200x100 item is fitted to 100x100 and starts at x 50.
    const QRectF box(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    // Capped at half the shorter side: radius 30 on a 100x40 box becomes 20.
    const double r = std::min({radius_, box.width() / 2, box.height() / 2});
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip ends at restore(), so the outline below is drawn unclipped.
    painter->save();
    painter->setClipPath(shape);
    painter->drawImage(box, image_);
    painter->restore();
    if (outline_.isValid() && outline_.alpha() > 0) {
        // A 1-point line along the shape, inside the picture's edge.
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        // Shrunk by the same half point as the rectangle so both curves share a centre; a square
        // corner stays 0.
        const double ri = std::max(0.0, r - 0.5);
        painter->setPen(QPen(outline_, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(inner, ri, ri);
    }
}

} // namespace kestrin
