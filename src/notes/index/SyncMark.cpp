// The running sync's lock, over flock(2) (released with the process however it ends).
#include "notes/index/SyncMark.h"

#include "notes/index/NotesDB.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrin {

namespace {

QByteArray markPath(const NotesDB& db) { return QFile::encodeName(db.path() + QStringLiteral(".sync")); }

} // namespace

SyncMark::SyncMark(const NotesDB& db)
{
    fd_ = ::open(markPath(db).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SyncMark::~SyncMark()
{
    // Closing gives up the lock; the file stays, so later opens lock the same one.
    if (fd_ >= 0)
        ::close(fd_);
}

bool SyncMark::running(const NotesDB& db)
{
    // Without O_CREAT, asking leaves no file behind, and a missing one reads as no sync.
    const int fd = ::open(markPath(db).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock, so two programs asking at once don't take each other for a sync; flock
    // failing otherwise counts as not running.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace kestrin
