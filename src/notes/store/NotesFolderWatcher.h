// Keeps the index up with a notes folder while the app runs. Each folder of
// the notes folder has one inotify watch, set by a walk on a worker thread
// (tens of thousands of folders in a large library), whose events report
// its files: a
// note saved, added, moved, renamed or removed there starts a sync a moment
// later, one sync for a burst of saves, with or without a model key (a sync
// without one indexes the words). Folders made later are watched as they
// appear. Where the system's limit on watches is reached, the watcher says
// so once and also syncs every half minute (a sync with nothing changed reads
// file times only). A change of the folder setting is a new library: the
// watch moves and a sync runs at once.
#pragma once

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kestrin {

class Settings;
class Store;

class NotesFolderWatcher : public QObject {
    Q_OBJECT

public:
    NotesFolderWatcher(Store& store, Settings& settings, QObject* parent = nullptr);
    ~NotesFolderWatcher() override;

    // The folder watched; empty when none is the library.
    QString folder() const { return folder_; }
    // True once the walk that sets the watches has ended (or none was needed).
    bool ready() const { return !walking_; }
    // The folders watched, absolute paths, sorted.
    QStringList watchedFolders() const;
    // True once the watch limit was reached and the folder is polled.
    bool polling() const { return poll_.isActive(); }
    // How often the folder is synced while polled, in milliseconds.
    int pollInterval() const { return poll_.interval(); }

    // The quiet time after the last change before the sync starts, and the
    // longest a stream of changes holds it back.
    static constexpr int settleMs = 300;
    static constexpr int maxDelayMs = 1000;
    static constexpr int pollMs = 30000;
    // Treats the watch limit as reached after this many watches, and polls
    // every `pollMs` (0: the system's limit, pollMs): lets a test reach the
    // limit without changing the system's. For watchers made after the call.
    static void setLimitsForTesting(int watches, int pollMs);
    // Runs on the walk's thread once every folder's watch is set, before the
    // watches are known here: holds open the moment a change may come.
    static void setWalkedHookForTesting(std::function<void()> hook);

Q_SIGNALS:
    // A sync was started because the folder changed.
    void syncStarted();
    // The system's limit on watches was reached: the folder is polled.
    void watchLimitReached();
    // The walk that sets the watches has ended.
    void readyChanged();

private:
    // The watches a walk set: descriptor and folder.
    struct Walked {
        QList<std::pair<int, QString>> watched;
        bool limitReached = false;
    };
    // Watches `dir` and the folders under it on `fd` (any thread); `known`,
    // where given, holds the folders watched already.
    static Walked walk(int fd, const QString& dir, const QString& root, int counted, const QHash<QString, int>* known);
    QCoro::Task<> walkInBackground();
    void arm();
    void disarm();
    void walked(Walked walk);
    // Watches `dir` and the folders under it; false once the limit is reached.
    bool watchTree(const QString& dir);
    void keep(int wd, const QString& dir);
    void unwatchTree(const QString& dir);
    void readEvents();
    void changed();
    void syncNow();
    void limitReached();

    QPointer<Store> store_;
    Settings& settings_;
    QString folder_;
    // Shared with a walk still running, which adds its watches to it.
    std::shared_ptr<const int> fd_;
    quint64 generation_ = 0;
    bool walking_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QString> paths_;
    QHash<QString, int> watches_;
    QTimer settle_;
    QTimer poll_;
    QElapsedTimer firstChange_;
    bool pending_ = false;
    bool limitSaid_ = false;
};

} // namespace kestrin
