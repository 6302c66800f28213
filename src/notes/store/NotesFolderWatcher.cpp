// Watching the notes folder's folders through inotify, and syncing after a change.
//
// Raw inotify rather than QFileSystemWatcher: its watch on a folder reports
// which file changed and how, so a folder's watch is enough for its notes, a
// folder made or moved in is seen as one, and running out of watches is told
// apart (ENOSPC) from any other failure.
#include "notes/store/NotesFolderWatcher.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/DirEntries.h"
#include "base/Settings.h"
#include "notes/NoteNames.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/store/Store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kestrin {

namespace {

struct TestingLimits {
    int watches = 0;
    int pollMs = 0;
};

TestingLimits& testingLimits()
{
    static TestingLimits limits;
    return limits;
}

std::function<void()>& walkedHook()
{
    static std::function<void()> hook;
    return hook;
}

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                   | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Where a folder's link count is two plus its subfolders, always: there a
// folder counted two has none, and its entries (its notes, most of a notes
// folder's) needn't be read. Elsewhere (btrfs counts one, network and
// foreign filesystems what they like) every folder is read.
std::optional<dev_t> countsSubfolders(const QByteArray& dir)
{
    struct statfs fs {};
    struct stat st {};
    if (::statfs(dir.constData(), &fs) != 0 || ::stat(dir.constData(), &st) != 0)
        return std::nullopt;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return st.st_dev;
    default: return std::nullopt;
    }
}

// One walk: each folder's watch is set before its entries are read, so a
// folder made meanwhile is either listed or reported by its parent's watch.
// Entries are read straight from the folder's descriptor and told apart by
// the type the entry gives: a notes folder's files are never looked at.
struct Walk {
    Walk(int fd, QByteArray backups, int counted, const QHash<QString, int>* known, std::optional<dev_t> counting)
        : fd(fd), backups(std::move(backups)), limit(testingLimits().watches), counted(counted), known(known),
          counting(counting)
    {
    }

    int fd;
    QByteArray backups; // Logseq's, which hold no notes
    int limit;
    int counted;
    const QHash<QString, int>* known;
    // The device whose folders count their subfolders, if the walk's is one.
    std::optional<dev_t> counting;
    QList<std::pair<int, QString>> watched;
    bool limitReached = false;

    // Whether the folder, its watch set, has no folder under it. Asked after
    // the watch: a folder made in it later is the watch's to report. A
    // filesystem mounted below is another device, and read.
    bool leaf(int parentFd, const char* name) const
    {
        if (!counting)
            return false;
        struct stat st {};
        return ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 && S_ISDIR(st.st_mode)
               && st.st_dev == *counting && st.st_nlink == 2;
    }

    // False once the limit on watches is reached.
    bool folder(int parentFd, const char* name, const QByteArray& path)
    {
        const QString text = QFile::decodeName(path);
        const bool old = known && known->contains(text);
        int wd = -1;
        if (limit > 0 && counted >= limit && !old)
            errno = ENOSPC;
        else
            wd = ::inotify_add_watch(fd, path.constData(), kFolderEvents);
        if (wd < 0) {
            if (errno != ENOSPC)
                return true; // the folder went, or can't be read: the sync sees to it
            limitReached = true;
            return false;
        }
        if (!old)
            ++counted;
        watched.emplace_back(wd, text);
        if (leaf(parentFd, name))
            return true;
        const int dir =
            ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (parentFd == AT_FDCWD ? 0 : O_NOFOLLOW));
        if (dir < 0)
            return true;
        // Hidden folders (.obsidian, .git, .trash) hold no notes; a link to a
        // folder is not followed, as the sync doesn't.
        QByteArrayList subs;
        DirEntries entries(dir);
        while (const dirent64* e = entries.next()) {
            if (e->d_name[0] == '.')
                continue;
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir)
                subs.append(QByteArray(e->d_name));
        }
        // In name order, as a listing shows them: which folders are left
        // unwatched past the limit doesn't hang on the disk's order.
        std::sort(subs.begin(), subs.end());
        bool more = true;
        for (const QByteArray& sub : subs) {
            const QByteArray subPath = path + '/' + sub;
            if (subPath == backups)
                continue;
            if (!(more = folder(dir, sub.constData(), subPath)))
                break;
        }
        return more;
    }
};

} // namespace

void NotesFolderWatcher::setLimitsForTesting(int watches, int pollMs) { testingLimits() = {watches, pollMs}; }

void NotesFolderWatcher::setWalkedHookForTesting(std::function<void()> hook) { walkedHook() = std::move(hook); }

NotesFolderWatcher::Walked NotesFolderWatcher::walk(int fd, const QString& dir, const QString& root, int counted,
                                                    const QHash<QString, int>* known)
{
    const QByteArray path = QFile::encodeName(dir);
    Walk w(fd, QFile::encodeName(root + QLatin1String("/logseq/bak")), counted, known, countsSubfolders(path));
    if (path != w.backups)
        w.folder(AT_FDCWD, path.constData(), path);
    return {std::move(w.watched), w.limitReached};
}

NotesFolderWatcher::NotesFolderWatcher(Store& store, Settings& settings, QObject* parent)
    : QObject(parent), store_(&store), settings_(settings)
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &NotesFolderWatcher::syncNow);
    poll_.setInterval(testingLimits().pollMs > 0 ? testingLimits().pollMs : pollMs);
    connect(&poll_, &QTimer::timeout, this, &NotesFolderWatcher::syncNow);
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        if (key != QLatin1String(NotesFolderSetting::key))
            return;
        arm();
        syncNow();
    });
    // A change that came while a sync ran is synced once it has ended.
    connect(&store, &Store::syncingChanged, this, [this] {
        if (pending_ && store_ && !store_->syncing())
            settle_.start();
    });
    arm();
}

NotesFolderWatcher::~NotesFolderWatcher() { disarm(); }

QStringList NotesFolderWatcher::watchedFolders() const
{
    QStringList out = watches_.keys();
    out.sort();
    return out;
}

void NotesFolderWatcher::disarm()
{
    // The notifier may be the one whose event is being read.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = nullptr;
    // A walk still running keeps the descriptor until it ends; what it
    // finds is dropped.
    fd_.reset();
    ++generation_;
    walking_ = false;
    paths_.clear();
    watches_.clear();
    poll_.stop();
}

void NotesFolderWatcher::arm()
{
    // A walk dropped for no walk at all (no folder now, no inotify instance)
    // still ends the wait of whoever waits for the watch to be set.
    const bool wasWalking = walking_;
    const auto settled = qScopeGuard([this, wasWalking] {
        if (wasWalking && !walking_)
            Q_EMIT readyChanged();
    });
    disarm();
    folder_ = NotesFolderSetting::configured();
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir() || Demo::isOn())
        return;
    folder_ = QDir::cleanPath(folder_);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        // No inotify instance to be had (the per-user limit): poll instead.
        limitReached();
        return;
    }
    fd_ = std::shared_ptr<const int>(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
    // The events of the walk's watches wait in the kernel's queue until the
    // walk has ended and its watches are known here.
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &NotesFolderWatcher::readEvents);
    walking_ = true;
    walkInBackground();
}

QCoro::Task<> NotesFolderWatcher::walkInBackground()
{
    const quint64 generation = generation_;
    QPointer<NotesFolderWatcher> self(this);
    auto work = [fd = fd_, root = folder_] {
        Walked w = walk(*fd, root, root, 0, nullptr);
        if (walkedHook())
            walkedHook()();
        return w;
    };
    QCoro::Task<Walked> walking = Background::run(std::move(work));
    Walked w = co_await std::move(walking);
    if (!self || generation != generation_)
        co_return;
    walked(std::move(w));
}

void NotesFolderWatcher::walked(Walked walk)
{
    walking_ = false;
    for (const auto& [wd, dir] : walk.watched)
        keep(wd, dir);
    if (walk.limitReached)
        limitReached();
    if (notifier_)
        notifier_->setEnabled(true);
    // What changed while the walk ran.
    readEvents();
    Q_EMIT readyChanged();
}

bool NotesFolderWatcher::watchTree(const QString& dir)
{
    if (!fd_)
        return true;
    const Walked w = walk(*fd_, dir, folder_, int(watches_.size()), &watches_);
    for (const auto& [wd, path] : w.watched)
        keep(wd, path);
    if (w.limitReached)
        limitReached();
    return !w.limitReached;
}

void NotesFolderWatcher::keep(int wd, const QString& dir)
{
    // A folder renamed keeps its watch: its old name is forgotten.
    if (const QString old = paths_.value(wd); !old.isEmpty() && old != dir)
        watches_.remove(old);
    paths_.insert(wd, dir);
    watches_.insert(dir, wd);
}

void NotesFolderWatcher::unwatchTree(const QString& dir)
{
    const QString prefix = dir + QLatin1Char('/');
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it.key() == dir || it.key().startsWith(prefix)) {
            ::inotify_rm_watch(*fd_, it.value());
            paths_.remove(it.value());
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotesFolderWatcher::limitReached()
{
    if (!limitSaid_) {
        limitSaid_ = true;
        qWarning().noquote() << "The system's limit on watched folders is reached; changes in" << folder_
                             << "are found by a sync every" << pollMs / 1000
                             << "seconds. Raise fs.inotify.max_user_watches to have them found at once.";
        Q_EMIT watchLimitReached();
    }
    poll_.start();
}

void NotesFolderWatcher::readEvents()
{
    alignas(struct inotify_event) char buf[64 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    if (!fd_ || walking_)
        return;
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::read(*fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += ssize_t(sizeof(struct inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: watch the tree afresh and sync it all.
                arm();
                changed();
                return;
            }
            const QString dir = paths_.value(e->wd);
            if (e->mask & IN_IGNORED) {
                if (!dir.isEmpty() && watches_.value(dir) == e->wd)
                    watches_.remove(dir);
                paths_.remove(e->wd);
                continue;
            }
            if (dir.isEmpty())
                continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The notes folder itself went: the sync finds its notes gone.
                relevant = relevant || dir == folder_;
                continue;
            }
            const QString name = e->len ? QFile::decodeName(e->name) : QString();
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = dir + QLatin1Char('/') + name;
            if (e->mask & IN_ISDIR) {
                if (path == folder_ + QLatin1String("/logseq/bak"))
                    continue;
                if (e->mask & (IN_MOVED_FROM | IN_DELETE))
                    unwatchTree(path);
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    watchTree(path);
                relevant = true;
            } else if (NoteNames::isNoteFile(name) || name.endsWith(QLatin1String(".org"), Qt::CaseInsensitive)) {
                // A Logseq graph's Org pages are notes too; outside a graph
                // the sync finds nothing new.
                relevant = true;
            }
        }
    }
    if (relevant)
        changed();
}

void NotesFolderWatcher::changed()
{
    // Each change holds the sync back a little, so a burst of saves is one
    // sync, but never longer than maxDelayMs after the first.
    if (!pending_ || !firstChange_.isValid())
        firstChange_.start();
    pending_ = true;
    if (settle_.isActive() && firstChange_.elapsed() >= maxDelayMs - settleMs)
        return;
    settle_.start();
}

void NotesFolderWatcher::syncNow()
{
    if (!store_ || folder_.isEmpty() || Demo::isOn())
        return;
    if (store_->syncing()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    firstChange_.invalidate();
    Q_EMIT syncStarted();
    store_->syncChanges();
}

} // namespace kestrin
