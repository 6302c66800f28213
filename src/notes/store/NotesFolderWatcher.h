// Keeps the index up with a notes folder while the app runs: a file saved,
// added, renamed or removed there (inotify through QFileSystemWatcher) starts
// a sync a moment later, once the editor is done writing; a folder too large
// to watch file by file is also synced every half minute (a sync with
// nothing changed reads file times only). A change of the folder setting is
// a new library: the watch moves and a sync runs at once.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace kestrin {

class Settings;
class Store;

class NotesFolderWatcher : public QObject {
    Q_OBJECT

public:
    NotesFolderWatcher(Store& store, Settings& settings, QObject* parent = nullptr);

    // The folder watched; empty when none is the library.
    QString folder() const { return folder_; }
    // The quiet time after the last change before the sync starts.
    static constexpr int settleMs = 1500;
    // Files watched one by one at most; above it the folder is also polled.
    static constexpr int fileWatchLimit = 4000;

Q_SIGNALS:
    // A sync was started because the folder changed.
    void syncStarted();

private:
    void arm();
    void changed();
    void syncNow();

    QPointer<Store> store_;
    Settings& settings_;
    QString folder_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer settle_;
    QTimer poll_;
    bool pending_ = false;
};

} // namespace kestrin
