// Decoding and re-encoding pictures for captures. The core draws no images, so
// the program that shows windows installs the real codec (platform/imaging)
// at launch; until then, and in the command-line tool, no picture decodes.
#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace kestrin {

class ImageCodec {
public:
    virtual ~ImageCodec() = default;

    // The pixel size of an encoded picture (PNG, JPEG, GIF, ...); none when
    // it doesn't decode.
    virtual std::optional<QSize> decodedSize(const QByteArray& encoded) const = 0;
    // The picture redrawn with its longer side at most `largestSide` pixels,
    // never enlarged, as JPEG at quality 72; none when it doesn't decode or a
    // side would be 0.
    virtual std::optional<QByteArray> jpegData(const QByteArray& encoded, double largestSide) const = 0;

    static ImageCodec& shared();
    static void setShared(ImageCodec* codec);
};

} // namespace kestrin
