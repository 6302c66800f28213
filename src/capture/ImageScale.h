// The sizes pictures are drawn at: a JPEG for sending or storing is made
// smaller to a largest side and never larger; a window snapshot is taken at
// up to two pixels per point and at most 3600 pixels on its longer side.
#pragma once

#include <QSize>
#include <QSizeF>

#include <optional>

namespace kestrin::ImageScale {

// The size of an image of `pixels` redrawn with its longer side at most
// `largestSide`: scale min(1, largestSide / longer side), each side
// truncated. 3000x1999 at 1600 gives 1600x1066; 800x600 stays 800x600.
QSize jpegSize(QSize pixels, double largestSide);

inline constexpr double kSnapshotMaxScale = 2.0;
inline constexpr double kSnapshotMaxSide = 3600.0;
// Windows this small or smaller are not worth a snapshot.
inline constexpr double kSnapshotMinWidth = 200.0;
inline constexpr double kSnapshotMinHeight = 150.0;

// Whether a window of `points` counts: wider than 200 and taller than 150.
bool snapshotWorthy(QSizeF points);
// The pixel size of a snapshot of a window of `points`: scale
// min(2, 3600 / longer side), each side truncated; none for a window that
// doesn't count. 1000x800 gives 2000x1600; 2560x1440 gives 3600x2025.
std::optional<QSize> snapshotSize(QSizeF points);
// The same for a window measured in pixels (X11, where a window's size is
// its pixels): taken at its own size, only made smaller to 3600 pixels on
// its longer side. 800x600 stays 800x600.
std::optional<QSize> pixelSnapshotSize(QSize pixels);

} // namespace kestrin::ImageScale
