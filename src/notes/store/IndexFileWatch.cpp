// Raw inotify on the index's folder rather than QFileSystemWatcher on its
// files: the WAL may not exist yet when the watch starts, and a damaged index
// set aside is replaced by a new file of the same name; a folder's watch
// names either as it happens, where a file's watch would follow the old one.
#include "notes/store/IndexFileWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <climits>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace kestrin {

namespace {

// Written (a commit, a checkpoint), finished, made, put in place or removed.
constexpr uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE
                             | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

IndexFileWatch::IndexFileWatch(const QString& indexFile, QObject* parent)
    : QObject(parent), name_(QFileInfo(indexFile).fileName())
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    const QByteArray folder = QFile::encodeName(QFileInfo(indexFile).absolutePath());
    if (::inotify_add_watch(fd_, folder.constData(), kEvents) < 0) {
        close();
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &IndexFileWatch::readEvents);
}

IndexFileWatch::~IndexFileWatch() { close(); }

void IndexFileWatch::close()
{
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void IndexFileWatch::readEvents()
{
    const QByteArray name = QFile::encodeName(name_);
    alignas(struct inotify_event) char buf[32 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    bool ours = false;
    bool gone = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += ssize_t(sizeof(struct inotify_event) + e->len);
            // Events lost: any of them may have been ours.
            if (e->mask & IN_Q_OVERFLOW) {
                ours = true;
                continue;
            }
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                gone = true;
                continue;
            }
            if (e->len == 0)
                continue;
            const char* file = e->name;
            const size_t len = std::strlen(file);
            if (len < size_t(name.size()) || std::memcmp(file, name.constData(), size_t(name.size())) != 0)
                continue;
            const char* rest = file + name.size();
            if (*rest == 0 || std::strcmp(rest, "-wal") == 0 || std::strcmp(rest, "-journal") == 0)
                ours = true;
        }
    }
    if (gone) {
        // The folder itself went away: nothing more will be reported.
        close();
        ours = true;
    }
    if (ours)
        Q_EMIT changed();
}

} // namespace kestrin
