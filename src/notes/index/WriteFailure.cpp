// The table of write failures' causes.
#include "notes/index/WriteFailure.h"

#include "base/DataDir.h"

#include <QFile>

#include <algorithm>
#include <cmath>

#include <sqlite3.h>
#include <sys/statvfs.h>

namespace kestrin {

// Sorts a failed SQLite write into a handful of causes and puts it into words for the person.
// sentence() joins reason() and remedy(), and both rest on causeOf(DBError), which takes the plain
// mapping of the result code and corrects it by asking the file system how much room is left.
// Nothing is stored between calls, so the room is measured again at each one.
WriteFailure::Cause WriteFailure::causeOf(int sqliteCode)
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    switch (sqliteCode & 0xff) {
    case SQLITE_FULL: return diskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return readOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return damaged;
    default: return other;
    }
}

WriteFailure::Cause WriteFailure::causeOf(const DBError& error)
{
    const Cause cause = causeOf(error.sqliteCode());
    const int primary = error.sqliteCode() & 0xff;
    // Other codes keep their cause without a call to the file system.
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)
        return cause;
    // Less room than a page of the log and its shared memory need.
    constexpr unsigned long long leastRoom = 256 * 1024;
    struct statvfs disk {};
    const QByteArray folder = QFile::encodeName(DataDir::url());
    // 63 free blocks of 4096 bytes make 258048, under the limit of 262144, so the disk counts as
    // full; 64 blocks don't. When statvfs fails, the code's own cause stands.
    if (::statvfs(folder.constData(), &disk) == 0 && (unsigned long long)disk.f_bavail * disk.f_frsize < leastRoom)
        return diskFull;
    return cause;
}

QString WriteFailure::reason(const DBError& error, std::optional<qint64> waitedMs)
{
    switch (causeOf(error)) {
    case diskFull: return QStringLiteral("the disk that holds the index is full");
    case readOnly: return QStringLiteral("the index is read-only here (the file or its folder can't be written)");
    case busy:
        if (waitedMs) {
            // Tenths of a second while they tell something, whole seconds after.
            const double seconds = double(std::max<qint64>(0, *waitedMs)) / 1000.0;
            // 2340 ms reads "2.3" and 12400 ms reads "12"; a negative wait counts as 0.
            return QStringLiteral("the index is busy with another program (waited %1 s)")
                .arg(seconds < 10 ? QString::number(seconds, 'f', 1) : QString::number(std::llround(seconds)));
        }
        return QStringLiteral("the index is busy with another program");
    case damaged: return QStringLiteral("the index is damaged");
    case other: break;
    }
    // Only `other` gets here; SQLite's case is not in the table, so the error speaks for itself.
    return error.message();
}

QString WriteFailure::remedy(Cause cause)
{
    switch (cause) {
    case diskFull: return QStringLiteral("Free some space on it, then try again.");
    case readOnly: return QStringLiteral("Make the data folder and notes.sqlite writable (chmod u+w), then try again.");
    case busy: return QStringLiteral("Try again in a moment.");
    case damaged: return QStringLiteral("Sync to set it aside (it is kept) and build a new one.");
    case other: break;
    }
    return {};
}

QString WriteFailure::sentence(const DBError& error, std::optional<qint64> waitedMs)
{
    const QString fix = remedy(causeOf(error));
    // The table's reasons end without a full stop, so one is put between the two.
    return fix.isEmpty() ? reason(error, waitedMs) : reason(error, waitedMs) + QStringLiteral(". ") + fix;
}

} // namespace kestrin
