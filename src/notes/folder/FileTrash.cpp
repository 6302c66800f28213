// The freedesktop trash, walked with folder descriptors opened without
// following links, so that no link planted in a shared mount's trash can
// send a person's file (or our .trashinfo) anywhere else.
#include "notes/folder/FileTrash.h"

#include "base/DataDir.h"
#include "notes/folder/FolderError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::folder {

namespace {

constexpr qsizetype kNameLimit = 255; // bytes, for the name in info/ with ".trashinfo"

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

QString homeTrashParent()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data;
}

// Which mount a path is on: the mount's id where the kernel gives one (a bind
// mount is a mount of its own, and a rename can't cross it), else the device.
std::optional<quint64> mountOf(const QString& path)
{
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_MNT_ID, &st) != 0)
        return std::nullopt;
    if (st.stx_mask & STATX_MNT_ID)
        return st.stx_mnt_id;
    return (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
}

// The top folder of the mount holding `path`: the last folder upwards on it.
QString topDirectory(const QString& path, quint64 mount)
{
    QString at = QFileInfo(path).absolutePath();
    while (at != QLatin1String("/")) {
        const QString up = QFileInfo(at).absolutePath();
        if (mountOf(up) != mount)
            break;
        at = up;
    }
    return at;
}

// A trash folder under `parent`: made 0700 when missing, and opened only when
// it is a folder (not a link) that belongs to us.
struct Folder {
    Fd fd;
    bool made = false;
};

std::optional<Folder> ownFolder(int parent, const QByteArray& name, bool followLink = false)
{
    Folder f;
    if (::mkdirat(parent, name.constData(), 0700) == 0)
        f.made = true;
    else if (errno != EEXIST)
        return std::nullopt;
    f.fd = Fd(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW)));
    struct stat st {};
    if (!f.fd.ok() || ::fstat(f.fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (f.made)
            ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
        errno = EPERM;
        return std::nullopt;
    }
    if (f.made)
        ::fchmod(f.fd.get(), 0700); // exact, whatever the umask
    return f;
}

// A trash (its files/ and info/) under `parent`, with what was made for it,
// so that a move that fails takes away the folders it added.
class Trash {
public:
    // `followLink`: the person's own home trash may be a link they made to
    // another folder; a trash on a shared mount never is one we follow.
    Trash(int parent, QByteArray name, bool followLink = false)
        : parent_(parent), name_(std::move(name)), followLink_(followLink)
    {
    }
    ~Trash()
    {
        if (kept_)
            return;
        if (info_ && info_->made)
            ::unlinkat(top_->fd.get(), "info", AT_REMOVEDIR);
        if (files_ && files_->made)
            ::unlinkat(top_->fd.get(), "files", AT_REMOVEDIR);
        if (top_ && top_->made)
            ::unlinkat(parent_, name_.constData(), AT_REMOVEDIR);
    }

    bool open()
    {
        top_ = ownFolder(parent_, name_, followLink_);
        if (top_)
            files_ = ownFolder(top_->fd.get(), "files");
        if (files_)
            info_ = ownFolder(top_->fd.get(), "info");
        return info_.has_value();
    }
    int files() const { return files_->fd.get(); }
    int info() const { return info_->fd.get(); }
    void keep() { kept_ = true; }

private:
    int parent_;
    QByteArray name_;
    bool followLink_;
    std::optional<Folder> top_, files_, info_;
    bool kept_ = false;
};

// The name the file takes in the trash: its own, shortened when the info
// file's name would be too long (cut between characters, the suffix kept).
QString trashName(const QString& original, int n)
{
    const QFileInfo fi(original);
    QString base = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    const QString number = n == 1 ? QString() : QLatin1Char(' ') + QString::number(n);
    const auto bytes = [&] { return (base + number + suffix + QStringLiteral(".trashinfo")).toUtf8().size(); };
    while (!base.isEmpty() && bytes() > kNameLimit) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + number + suffix;
}

// Moves `path` into `trash` under a name that no file in files/ or info/
// holds: the .trashinfo is made first (O_EXCL) and reserves it. Returns the
// name, or empty with errno set.
QString moveInto(Trash& trash, const QString& path, const QString& pathInInfo)
{
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(pathInInfo, "/") + "\nDeletionDate="
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8()
                            + "\n";
    const QByteArray source = QFile::encodeName(path);
    for (int n = 1; n < 10000; ++n) {
        const QString name = trashName(path, n);
        const QByteArray inFiles = QFile::encodeName(name);
        const QByteArray inInfo = QFile::encodeName(name + QStringLiteral(".trashinfo"));
        struct stat st {};
        if (::fstatat(trash.files(), inFiles.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const int fd =
            ::openat(trash.info(), inInfo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size() && ::fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (written
            && ::renameat2(AT_FDCWD, source.constData(), trash.files(), inFiles.constData(), RENAME_NOREPLACE) == 0)
            return name;
        const int error = written ? errno : writeError;
        ::unlinkat(trash.info(), inInfo.constData(), 0);
        if (error == EEXIST)
            continue;
        errno = error;
        return {};
    }
    errno = EEXIST;
    return {};
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

QString moveToTrash(const QString& path)
{
    const std::optional<quint64> mount = mountOf(path);
    if (!mount)
        throw FolderError(QStringLiteral("couldn't move %1 to the trash: %2. It was left where it is.")
                              .arg(path, systemError(errno)));

    // The home trash, when a rename can reach it.
    const QString homeParent = homeTrashParent();
    QString existing = homeParent;
    while (existing != QLatin1String("/") && !QFileInfo::exists(existing))
        existing = QFileInfo(existing).absolutePath();
    int error = 0;
    if (mountOf(existing) == mount && DataDir::makeOwnerOnlyPath(homeParent)) {
        const Fd parent(::open(QFile::encodeName(homeParent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Trash home(parent.get(), "Trash", true);
        if (parent.ok() && home.open()) {
            const QString name = moveInto(home, path, path);
            if (!name.isEmpty()) {
                home.keep();
                return homeParent + QStringLiteral("/Trash/files/") + name;
            }
        }
        error = errno;
    }

    // The trash at the top of the file's own mount, the path in it relative
    // to that top.
    const QString top = topDirectory(path, *mount);
    const QString relative = QDir(top).relativeFilePath(path);
    const QByteArray uid = QByteArray::number(::getuid());
    const Fd topFd(::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (topFd.ok()) {
        // An administrator's shared .Trash, only when it is a real folder
        // with the sticky bit (else anyone could take others' files out).
        struct stat st {};
        if (::fstatat(topFd.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && (st.st_mode & S_ISVTX)) {
            const Fd shared(::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            Trash trash(shared.get(), uid);
            if (shared.ok() && trash.open()) {
                const QString name = moveInto(trash, path, relative);
                if (!name.isEmpty()) {
                    trash.keep();
                    return top + QStringLiteral("/.Trash/") + QString::fromLatin1(uid) + QStringLiteral("/files/")
                           + name;
                }
            }
        }
        Trash trash(topFd.get(), ".Trash-" + uid);
        if (trash.open()) {
            const QString name = moveInto(trash, path, relative);
            if (!name.isEmpty()) {
                trash.keep();
                return top + QStringLiteral("/.Trash-") + QString::fromLatin1(uid) + QStringLiteral("/files/") + name;
            }
        }
        if (error == 0)
            error = errno;
    } else if (error == 0) {
        error = errno;
    }
    throw FolderError(
        QStringLiteral("couldn't move %1 to the trash: %2. It was left where it is.").arg(path, systemError(error)));
}

bool putBackFromTrash(const QString& trashed, const QString& path)
{
    const QFileInfo fi(trashed);
    const QString files = fi.absolutePath();
    if (QFileInfo(files).fileName() != QLatin1String("files"))
        return false;
    if (::renameat2(AT_FDCWD, QFile::encodeName(trashed).constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                    RENAME_NOREPLACE)
        != 0)
        return false;
    QFile::remove(QFileInfo(files).absolutePath() + QStringLiteral("/info/") + fi.fileName()
                  + QStringLiteral(".trashinfo"));
    return true;
}

} // namespace kestrin::folder
