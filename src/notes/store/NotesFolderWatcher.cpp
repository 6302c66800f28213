// Watching the notes folder's folders and files, and syncing after a change.
#include "notes/store/NotesFolderWatcher.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/store/Store.h"

#include <QDirIterator>
#include <QFileInfo>

namespace kestrin {

namespace {

bool isNoteFile(const QString& name)
{
    return name.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".markdown"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

} // namespace

NotesFolderWatcher::NotesFolderWatcher(Store& store, Settings& settings, QObject* parent)
    : QObject(parent), store_(&store), settings_(settings)
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &NotesFolderWatcher::syncNow);
    poll_.setInterval(30000);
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

void NotesFolderWatcher::arm()
{
    delete watcher_;
    watcher_ = nullptr;
    poll_.stop();
    folder_ = NotesFolderSetting::configured();
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir())
        return;
    watcher_ = new QFileSystemWatcher(this);
    QStringList dirs{folder_}, files;
    bool tooMany = false;
    // Hidden folders and Logseq's backups hold no notes.
    QDirIterator it(folder_, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = path.mid(folder_.size() + 1);
        if (rel.startsWith(QLatin1String("logseq/bak")) || fi.isSymLink())
            continue;
        if (fi.isDir())
            dirs.append(path);
        else if (isNoteFile(fi.fileName()) && !(tooMany = files.size() >= fileWatchLimit))
            files.append(path);
    }
    watcher_->addPaths(dirs);
    if (!files.isEmpty())
        watcher_->addPaths(files);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &NotesFolderWatcher::changed);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &NotesFolderWatcher::changed);
    if (tooMany)
        poll_.start();
}

void NotesFolderWatcher::changed()
{
    pending_ = true;
    settle_.start();
}

void NotesFolderWatcher::syncNow()
{
    if (!store_ || folder_.isEmpty() || !store_->hasKey() || Demo::isOn())
        return;
    if (store_->syncing()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    // New files and folders are watched from now on.
    if (watcher_ && (watcher_->directories().size() + watcher_->files().size()) > 0)
        arm();
    Q_EMIT syncStarted();
    store_->sync(true);
}

} // namespace kestrin
