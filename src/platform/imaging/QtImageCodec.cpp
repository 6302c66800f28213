// Picture decoding and JPEG encoding with Qt.
#include "platform/imaging/QtImageCodec.h"

#include "capture/ImageScale.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

namespace kestrin {

namespace {

// Turns encoded pictures into sizes and JPEGs, and drawn pictures into JPEGs or PNG captures.
// Encoded bytes go through one decode helper, whose null image on failure becomes an empty
// optional in the callers.
constexpr int kJpegQuality = 72;

QImage decode(const QByteArray& encoded)
{
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture, so one stored as 4000x3000 with a quarter
    // turn counts as 3000x4000 both in decodedSize() and in the JPEG.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

std::optional<QSize> QtImageCodec::decodedSize(const QByteArray& encoded) const
{
    const QImage image = decode(encoded);
    if (image.isNull())
        return std::nullopt;
    return image.size();
}

std::optional<QByteArray> QtImageCodec::jpegData(const QByteArray& encoded, double largestSide) const
{
    return jpegData(decode(encoded), largestSide);
}

std::optional<QByteArray> QtImageCodec::jpegData(const QImage& image, double largestSide)
{
    if (image.isNull())
        return std::nullopt;
    const QSize size = ImageScale::jpegSize(image.size(), largestSide);
    // QSize is empty when either side is zero or less; there would be nothing to draw.
    if (size.isEmpty())
        return std::nullopt;
    // Opaque RGB, alpha dropped, drawn smooth.
    QImage drawn = image.convertToFormat(QImage::Format_RGB32);
    // IgnoreAspectRatio yields exactly the computed size rather than a fit inside it. An unchanged
    // size skips the resampling.
    if (size != image.size())
        drawn = drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(drawn))
        return std::nullopt;
    return out;
}

std::optional<CapturedImage> QtImageCodec::captured(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return CapturedImage{png, image.size()};
}

} // namespace kestrin
