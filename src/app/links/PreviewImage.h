// Decoding pictures that come from web pages: the declared size is read
// first and checked, the decoder may allocate only so much, and the picture
// is decoded straight to its shown size (never enlarged). A picture that
// claims to be huge is refused before a single pixel is decoded.
#pragma once

#include <QByteArray>
#include <QImage>

namespace kestrin::PreviewImage {

// Pictures whose declared width × height exceeds this are refused.
inline constexpr qint64 kMaxPixels = 40'000'000;
// The decoder's allocation limit, in megabytes.
inline constexpr int kAllocationLimitMB = 256;

// The picture in `bytes`, its longer side at most `limit` pixels; a null
// image when it cannot be read, is refused, or `limit` is not positive.
// Any thread.
QImage decode(const QByteArray& bytes, int limit);

} // namespace kestrin::PreviewImage
