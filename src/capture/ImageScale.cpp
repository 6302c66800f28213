// Picture sizes for JPEGs and window snapshots.
#include "capture/ImageScale.h"

#include <algorithm>

namespace kestrin::ImageScale {

QSize jpegSize(QSize pixels, double largestSide)
{
    const double longer = std::max(pixels.width(), pixels.height());
    // Keeps the division below from dividing by zero.
    if (longer <= 0)
        return {0, 0};
    const double scale = std::min(1.0, largestSide / longer);
    // Truncation can bring a thin side to 0: 3200x1 at 1600 scales by 0.5 and gives 1600x0.
    return {int(pixels.width() * scale), int(pixels.height() * scale)};
}

bool snapshotWorthy(QSizeF points)
{
    return points.width() > kSnapshotMinWidth && points.height() > kSnapshotMinHeight;
}

std::optional<QSize> snapshotSize(QSizeF points)
{
    if (!snapshotWorthy(points))
        return std::nullopt;
    const double longer = std::max(points.width(), points.height());
    // The check above keeps the divisor over 200. Up to 1800 points the factor is 2; beyond that
    // the 3600 limit decides.
    const double scale = std::min(kSnapshotMaxScale, kSnapshotMaxSide / longer);
    return QSize(int(points.width() * scale), int(points.height() * scale));
}

std::optional<QSize> pixelSnapshotSize(QSize pixels)
{
    if (!snapshotWorthy(QSizeF(pixels)))
        return std::nullopt;
    // jpegSize caps the scale at 1, so 7200x4000 becomes 3600x2000 but nothing is doubled.
    return jpegSize(pixels, kSnapshotMaxSide);
}

} // namespace kestrin::ImageScale
