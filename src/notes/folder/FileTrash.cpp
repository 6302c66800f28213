// The freedesktop trash: a unique name in files/, reserved by its .trashinfo.
#include "notes/folder/FileTrash.h"

#include "base/DataDir.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

namespace {

std::runtime_error failure(const QString& what) { return std::runtime_error(what.toStdString()); }

QString homeTrash()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/Trash");
}

dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// The mount point holding `path`: the last folder upwards on its device.
QString topDirectory(const QString& path)
{
    const dev_t device = deviceOf(path);
    QString at = QFileInfo(path).absolutePath();
    while (at != QLatin1String("/")) {
        const QString up = QFileInfo(at).absolutePath();
        if (deviceOf(up) != device)
            break;
        at = up;
    }
    return at;
}

bool makeTrashFolders(const QString& trash)
{
    return DataDir::makeOwnerOnlyPath(trash + QStringLiteral("/files"))
           && DataDir::makeOwnerOnlyPath(trash + QStringLiteral("/info"));
}

// Writes the .trashinfo under a name no other file holds (O_EXCL), which
// reserves the name in files/ as well. Returns the name, or empty.
QString reserve(const QString& trash, const QString& original, const QString& pathInInfo)
{
    const QFileInfo fi(original);
    const QString base = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(pathInInfo, "/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8()
                            + "\n";
    for (int n = 1; n < 10000; ++n) {
        const QString name = n == 1 ? fi.fileName() : QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix);
        if (QFileInfo::exists(trash + QStringLiteral("/files/") + name))
            continue;
        const QByteArray infoPath =
            QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool ok = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        ::close(fd);
        if (!ok) {
            ::unlink(infoPath.constData());
            return {};
        }
        return name;
    }
    return {};
}

bool moveInto(const QString& trash, const QString& path, const QString& pathInInfo, QString* where)
{
    if (!makeTrashFolders(trash))
        return false;
    const QString name = reserve(trash, path, pathInInfo);
    if (name.isEmpty())
        return false;
    const QString target = trash + QStringLiteral("/files/") + name;
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")).constData());
        errno = error;
        return false;
    }
    *where = target;
    return true;
}

} // namespace

QString moveToTrash(const QString& path)
{
    const QString home = homeTrash();
    QString where;
    DataDir::makeOwnerOnlyPath(QFileInfo(home).absolutePath());
    if (deviceOf(QFileInfo(home).absolutePath()) == deviceOf(path) && moveInto(home, path, path, &where))
        return where;
    // Another file system: its own trash, with the path relative to its top.
    const QString top = topDirectory(path);
    const QString trash = top + QStringLiteral("/.Trash-") + QString::number(::getuid());
    const QString relative = QDir(top).relativeFilePath(path);
    if (moveInto(trash, path, relative, &where))
        return where;
    throw failure(
        QStringLiteral("couldn't move %1 to the trash: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace kestrin::folder
