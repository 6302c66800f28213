// Names and ages of the page snapshot files.
#include "notes/web/SnapshotFiles.h"

#include "notes/LinkFinder.h"

#include <QCryptographicHash>

namespace kestrin::SnapshotFiles {

// Derives a picture's file name from the address alone, so the same address leads back to the same
// file, and judges by age whether that file still serves.
QString folderName() { return QStringLiteral("snapshots"); }

QString fileName(const QUrl& url)
{
    const QByteArray digest =
        QCryptographicHash::hash(LinkFinder::absoluteString(url).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(24)) + QStringLiteral(".jpg");
}

bool isFresh(const QDateTime& modified, const QDateTime& now)
{
    if (!modified.isValid())
        return false;
    // At 604799 seconds a file is still fresh, at 604800 no longer.
    return modified.secsTo(now) < kMaxAgeSeconds;
}

} // namespace kestrin::SnapshotFiles
