// Key file reading and the atomic save.
#include "models/KeyStore.h"

#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/FileError.h"
#include "base/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::KeyStore {

namespace {

// A key file that is missing, unreadable, not UTF-8 or blank gives the empty text.
QString readKeyFile(const QString& folder)
{
    // A key is short; anything huge, or a FIFO or a device, is not a key
    // file we wrote (and is never waited on).
    const SmallFile f = SmallFile::read(QDir(folder).filePath(QString::fromLatin1(fileName)), 64 * 1024);
    if (f.status != SmallFile::Status::read)
        return {};
    const QByteArray& bytes = f.bytes;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError())
        return {};
    return trimmed(text);
}

bool sameFolder(const QString& a, const QString& b)
{
    if (QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath()))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

[[noreturn]] void fail(int err)
{
    throw FileError(
        QStringLiteral("Couldn't save your OpenRouter key (%1).").arg(QString::fromLocal8Bit(std::strerror(err))));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QString trimmed(const QString& key) { return key.trimmed(); }

namespace {

// The key file of the data folder; in demo mode, whose data folder stands
// beside the normal one, then the normal one's (the folder KESTRIN_DATA_DIR
// names); then the standard folder's.
QString loadFrom(const QString& dataFolder, const QString& normalFolder, const QString& standardFolder)
{
    if (QString key = readKeyFile(dataFolder); !key.isEmpty())
        return key;
    // Read only: demo mode never writes into the folder it stands beside.
    if (!sameFolder(dataFolder, normalFolder))
        if (QString key = readKeyFile(normalFolder); !key.isEmpty())
            return key;
    if (!sameFolder(dataFolder, standardFolder) && !sameFolder(normalFolder, standardFolder))
        if (QString key = readKeyFile(standardFolder); !key.isEmpty())
            return key;
    return {};
}

} // namespace

QString load(const QString& dataFolder, const QString& standardFolder)
{
    return loadFrom(dataFolder, dataFolder, standardFolder);
}

void save(const QString& key, const QString& dataFolder)
{
    if (!DataDir::makeOwnerOnlyPath(dataFolder))
        fail(errno ? errno : EACCES);
    const QString target = QDir(dataFolder).filePath(QString::fromLatin1(fileName));
    const QByteArray targetPath = QFile::encodeName(target);
    const QString clean = trimmed(key);
    if (clean.isEmpty()) {
        // A blank key means "remove the key".
        if (::unlink(targetPath.constData()) != 0 && errno != ENOENT)
            fail(errno);
        return;
    }

    QByteArray tempPath = targetPath + ".XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC); // created 0600
    if (fd < 0)
        fail(errno);
    const QByteArray bytes = clean.toUtf8();
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tempPath.constData(), targetPath.constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tempPath.constData());
        fail(err ? err : EIO);
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dataFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

QString load()
{
    // Demo mode keeps its data beside the folder it would use otherwise, and reads that folder's key.
    const QString normal = DataDir::resolve(Demo::environmentSnapshot(), false, DataDir::appFolder(), QDir::homePath(),
                                            QDir::currentPath());
    return loadFrom(DataDir::url(), normal, DataDir::appFolder());
}

void save(const QString& key) { save(key, DataDir::url()); }

} // namespace kestrin::KeyStore
