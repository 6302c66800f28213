// Tells when the index's files change: one inotify watch on the folder that
// holds the index, whose events name the file written (the index, its WAL, its
// rollback journal; a new file put in its place). A program's commit writes
// one of them, so a reader learns of another program's write without asking
// the index at intervals; nothing wakes while no one writes.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace kestrin {

class IndexFileWatch : public QObject {
    Q_OBJECT

public:
    // Watches the files named `indexFile`, `indexFile`-wal and `indexFile`-journal
    // in the folder of `indexFile` (a path).
    explicit IndexFileWatch(const QString& indexFile, QObject* parent = nullptr);
    ~IndexFileWatch() override;

    // False when the folder could not be watched (no inotify instance or
    // watch to be had): the caller asks at intervals instead.
    bool watching() const { return fd_ >= 0; }

Q_SIGNALS:
    // One of the files was written, made, replaced or removed; once for all
    // the events read at one wake-up.
    void changed();

private:
    void readEvents();
    void close();

    QString name_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kestrin
