// The picture codec over Qt's image readers and writers: sizes of encoded
// pictures and JPEGs redrawn to a largest side.
#pragma once

#include "capture/CaptureInput.h"
#include "capture/ImageCodec.h"

#include <QImage>

namespace kestrin {

class QtImageCodec final : public ImageCodec {
public:
    std::optional<QSize> decodedSize(const QByteArray& encoded) const override;
    std::optional<QByteArray> jpegData(const QByteArray& encoded, double largestSide) const override;

    // The same for a picture already drawn.
    static std::optional<QByteArray> jpegData(const QImage& image, double largestSide);
    // A drawn picture as a capture's picture (PNG bytes); none for a null image.
    static std::optional<CapturedImage> captured(const QImage& image);
};

} // namespace kestrin
