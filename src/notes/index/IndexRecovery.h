// Setting a damaged index aside so a new one can be built in its place. The
// damaged file is renamed, never deleted: it may still hold backups of notes.
#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin::IndexRecovery {

// Renames the index file and its -wal and -shm companions to
// "<name>.<why>-<UTC time>" (the companions keep their suffixes, so the set
// still opens together); `why` is "damaged" unless given. Returns the new
// name of the index file; throws DBError when it can't be moved.
QString setAside(const QString& indexPath, const QDateTime& now = QDateTime::currentDateTimeUtc(),
                 const QString& why = QStringLiteral("damaged"));

// A sync reads every page of the index only now and then (see
// SyncCommand.cpp); a program that found the index damaged leaves a mark
// beside it ("<name>.needs-check") so that the next sync checks it whatever
// the time. Best effort: a mark that can't be written leaves the check to
// its time.
void markDamageFound(const QString& indexPath);
bool damageFound(const QString& indexPath);
void clearDamageFound(const QString& indexPath);

} // namespace kestrin::IndexRecovery
