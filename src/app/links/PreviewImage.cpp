// Capped decoding of web pictures.
#include "app/links/PreviewImage.h"

#include "notes/web/ImageFit.h"

#include <QBuffer>
#include <QImageReader>

namespace kestrin::PreviewImage {

QImage decode(const QByteArray& bytes, int limit)
{
    if (bytes.isEmpty() || limit <= 0)
        return {};
    QByteArray data = bytes; // QBuffer needs a non-const array
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    // The size the file declares, read without decoding it.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        return {};
    if (qint64(declared.width()) * qint64(declared.height()) > kMaxPixels)
        return {};
    const QSize shown = ImageFit::within(declared, limit);
    if (shown != declared)
        reader.setScaledSize(shown);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Formats that ignore the scaled size, or turned sideways by their
    // orientation tag, are brought within the limit here.
    const QSize fitted = ImageFit::within(image.size(), limit);
    if (fitted != image.size())
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace kestrin::PreviewImage
