// The codec in use; without one installed, pictures don't decode.
#include "capture/ImageCodec.h"

#include "base/Shared.h"

namespace kestrin {

namespace {

class NoImageCodec final : public ImageCodec {
public:
    std::optional<QSize> decodedSize(const QByteArray&) const override { return std::nullopt; }
    std::optional<QByteArray> jpegData(const QByteArray&, double) const override { return std::nullopt; }
};

} // namespace

ImageCodec& ImageCodec::shared()
{
    return sharedInstance<ImageCodec>([] { return new NoImageCodec(); });
}

void ImageCodec::setShared(ImageCodec* codec) { installShared(codec); }

} // namespace kestrin
