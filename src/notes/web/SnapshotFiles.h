// The files that keep pictures of web pages: one JPEG per address in the
// data folder's "snapshots" folder, reused for a week.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace kestrin::SnapshotFiles {

// A file this old or older is taken again.
inline constexpr qint64 kMaxAgeSeconds = 604800;
// The longer side of a saved picture, in pixels.
inline constexpr int kLongestSide = 900;

// The folder inside the data folder.
QString folderName();
// The first 24 lower-case hexadecimal digits of the SHA-256 digest of the
// address's absolute text (UTF-8), then ".jpg".
QString fileName(const QUrl& url);
// Whether a file last changed at `modified` may still be used at `now`.
bool isFresh(const QDateTime& modified, const QDateTime& now);

} // namespace kestrin::SnapshotFiles
