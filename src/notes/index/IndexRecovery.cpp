// Moving a damaged index out of the way.
#include "notes/index/IndexRecovery.h"

#include "base/WriteAll.h"
#include "notes/index/DBError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrin::IndexRecovery {

QString setAside(const QString& indexPath, const QDateTime& now, const QString& why)
{
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = indexPath + QLatin1Char('.') + why + QLatin1Char('-') + stamp;
    QString target = base;
    // Two recoveries within a second must not overwrite the first one's file.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(indexPath, target))
        throw DBError(
            QStringLiteral("couldn't move the %1 index %2 aside").arg(why, QDir::toNativeSeparators(indexPath)));
    // Without its log the set-aside file would lack the last changes; a log
    // left behind would be replayed into the new index.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = indexPath + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::rename(companion, target + QLatin1String(suffix)))
            QFile::remove(companion);
    }
    QFile::remove(indexPath + QStringLiteral(".needs-check"));
    return target;
}

void markDamageFound(const QString& indexPath)
{
    QFile mark(indexPath + QStringLiteral(".needs-check"));
    if (openOwnerOnly(mark))
        mark.close();
}

bool damageFound(const QString& indexPath) { return QFileInfo::exists(indexPath + QStringLiteral(".needs-check")); }

void clearDamageFound(const QString& indexPath) { QFile::remove(indexPath + QStringLiteral(".needs-check")); }

} // namespace kestrin::IndexRecovery
