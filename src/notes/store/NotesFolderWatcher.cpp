// Watching the notes folder's folders through inotify, and syncing after a change.
//
// Raw inotify rather than QFileSystemWatcher: its watch on a folder reports
// which file changed and how, so a folder's watch is enough for its notes, a
// folder made or moved in is seen as one, and running out of watches is told
// apart (ENOSPC) from any other failure.
#include "notes/store/NotesFolderWatcher.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "notes/NoteNames.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/store/Store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>

#include <sys/inotify.h>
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

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                   | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

void NotesFolderWatcher::setLimitsForTesting(int watches, int pollMs) { testingLimits() = {watches, pollMs}; }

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
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    paths_.clear();
    watches_.clear();
    poll_.stop();
}

void NotesFolderWatcher::arm()
{
    disarm();
    folder_ = NotesFolderSetting::configured();
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir() || Demo::isOn())
        return;
    folder_ = QDir::cleanPath(folder_);
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        // No inotify instance to be had (the per-user limit): poll instead.
        limitReached();
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &NotesFolderWatcher::readEvents);
    watchTree(folder_);
}

bool NotesFolderWatcher::watchTree(const QString& dir)
{
    const Added added = watchOne(dir);
    if (added != Added::watched)
        return added != Added::limitReached;
    // Hidden folders (.obsidian, .git, .trash) and Logseq's backups hold no
    // notes; a link to a folder is not followed, as the sync doesn't.
    const QDir d(dir);
    const QFileInfoList subs = d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subs) {
        const QString path = sub.filePath();
        if (path == folder_ + QLatin1String("/logseq/bak"))
            continue;
        if (!watchTree(path))
            return false;
    }
    return true;
}

NotesFolderWatcher::Added NotesFolderWatcher::watchOne(const QString& dir)
{
    if (fd_ < 0)
        return Added::failed;
    const int limit = testingLimits().watches;
    int wd = -1;
    if (limit > 0 && watches_.size() >= limit && !watches_.contains(dir)) {
        errno = ENOSPC;
    } else {
        wd = ::inotify_add_watch(fd_, QFile::encodeName(dir).constData(), kFolderEvents);
    }
    if (wd < 0) {
        if (errno != ENOSPC)
            return Added::failed; // the folder went, or can't be read: the sync sees to it
        limitReached();
        return Added::limitReached;
    }
    // A folder renamed keeps its watch: its old name is forgotten.
    if (const QString old = paths_.value(wd); !old.isEmpty() && old != dir)
        watches_.remove(old);
    paths_.insert(wd, dir);
    watches_.insert(dir, wd);
    return Added::watched;
}

void NotesFolderWatcher::unwatchTree(const QString& dir)
{
    const QString prefix = dir + QLatin1Char('/');
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it.key() == dir || it.key().startsWith(prefix)) {
            ::inotify_rm_watch(fd_, it.value());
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
    bool relevant = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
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
            } else if (NoteNames::isNoteFile(name)) {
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
