// One fetch of one link preview, with no cache: the page's head through the
// checked fetch, its metadata, then its icon and its picture, one after the
// other, each decoded with a size cap and shrunk to its limit. Never fails:
// whatever goes wrong leaves fields empty. The host is always filled in.
#pragma once

#include "notes/web/CheckedFetch.h"
#include "app/links/LinkPreview.h"

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace kestrin::LinkPreviewFetch {

// The whole preview gets this long, as a metadata service would.
inline constexpr double kTimeLimit = 8.0;
// Longer sides, in pixels (points at the standard scale).
inline constexpr int kIconLimit = 64;
inline constexpr int kImageLimit = 200;
// What is read of a page, an icon and a picture.
inline constexpr qint64 kPageBytes = 2'000'000;
inline constexpr qint64 kIconBytes = 1'000'000;
inline constexpr qint64 kImageBytes = 10'000'000;

// `reach` is CheckedFetch::Reach::internet() in the program; tests pass their
// loopback page server's.
QCoro::Task<LinkPreview> fetch(QUrl url, CheckedFetch::Reach reach);

} // namespace kestrin::LinkPreviewFetch
