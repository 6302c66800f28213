// Bounded reading of whole files.
#include "base/SmallFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

QString SmallFile::sizeText(qint64 bytes)
{
    // Only exact multiples get the larger unit, so no size is rounded: 4194304 gives "4 MiB",
    // 1572864 gives "1536 KiB" and 1536 stays "1536 bytes".
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

SmallFile SmallFile::read(const QString& path, qint64 mostBytes, Links links)
{
    SmallFile f;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // O_NOFOLLOW looks at the last part of the path only; links among its parent directories are
    // still followed.
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(native.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR means a parent in the path is not a directory, so the file can't exist either.
        if (error == ENOENT || error == ENOTDIR) {
            f.status = Status::missing;
            return f;
        }
        f.status = Status::refused;
        // With links followed, ELOOP means too many links in the path, so it gets the system's
        // wording instead.
        f.problem = error == ELOOP && links == Links::refuse
                        ? QStringLiteral("it is a link")
                        : QStringLiteral("it can't be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        return f;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        f.status = Status::refused;
        f.problem = QStringLiteral("it can't be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        return f;
    }
    // Taken from the open descriptor, so they describe the very file read below even if the path
    // is replaced meanwhile.
    f.owner = unsigned(st.st_uid);
    f.mode = unsigned(st.st_mode & 07777);
    // Holds for each early return from here on; only a complete read changes it.
    f.status = Status::refused;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        f.problem = QStringLiteral("it isn't a regular file");
        return f;
    }
    if (st.st_size > mostBytes) {
        ::close(fd);
        f.problem = QStringLiteral("it is larger than %1").arg(sizeText(mostBytes));
        return f;
    }
    // A file that grows as it is read still stops at the cap plus one byte.
    f.bytes.resize(qsizetype(st.st_size) + 1);
    qint64 got = 0;
    while (got < f.bytes.size()) {
        const ssize_t n = ::read(fd, f.bytes.data() + got, size_t(f.bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            f.bytes.clear();
            f.problem = QStringLiteral("it can't be read (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
            return f;
        }
        if (n == 0)
            break;
        got += n;
        // A full buffer means the file outgrew its reported size. With a cap of 10 and a reported
        // size of 0, the buffer goes 1, 2, 4, 8, 11; an eleventh byte ends the loop and proves the
        // file too large.
        if (got == f.bytes.size() && got <= mostBytes)
            f.bytes.resize(std::min<qint64>(mostBytes + 1, got * 2));
    }
    ::close(fd);
    if (got > mostBytes) {
        f.bytes.clear();
        f.problem = QStringLiteral("it is larger than %1").arg(sizeText(mostBytes));
        return f;
    }
    // Drops the spare byte, and the unread tail if the file shrank.
    f.bytes.resize(qsizetype(got));
    f.status = Status::read;
    f.problem.clear();
    return f;
}

} // namespace kestrin
