// The reminders backend over the user's reminders folder (ReminderFolder):
// every .ics task file of every list folder read off the main thread, and
// each change made to one file at once: read afresh, changed, and saved
// whole through a temporary file and a rename, so that another program's
// edits since the last reload are kept and a refused save leaves the file as
// it was. Files that don't parse are skipped with one log line each, and
// never written.
#pragma once

#include "reminders/RemindersBackend.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace kestrin {

class ReminderFolder;
class VTodoFile;

class VTodoBackend : public RemindersBackend {
public:
    // Saves bytes at a path as one whole file, throwing RemindersError when refused.
    using Writer = std::function<void(const QString& path, const QByteArray& bytes)>;

    explicit VTodoBackend(ReminderFolder& folder);
    ~VTodoBackend() override;

    QList<RList> lists() override;
    QCoro::Task<QList<RItem>> items() override;
    QCoro::Task<QList<QDateTime>> completedDates(QDateTime since) override;
    void complete(const QString& id, bool done) override;
    void completeSeries(const QString& id) override;
    void move(const QString& id, const std::optional<QDateTime>& to, bool keepTime) override;
    void moveToList(const QString& id, const QString& listID) override;
    RItem create(const QString& title, const std::optional<QDateTime>& due,
                 const std::optional<QString>& listID) override;

    // The atomic save used unless a test puts another in its place.
    static void saveWhole(const QString& path, const QByteArray& bytes);
    void setWriter(Writer writer) { writer_ = std::move(writer); }

    // One task file found by a scan.
    struct Entry {
        RItem item;
        QString path;
        std::optional<QDateTime> completed;
        QList<QDateTime> alarms; // VTodoFile::alarmMoments
    };
    struct Scan {
        QList<Entry> entries;
        struct Skip {
            QString reason;
            qint64 stamp = 0; // the file's last change, ms
        };
        QHash<QString, Skip> skipped; // by path
        // The files this scan parsed; the others were known by their
        // device, inode, size and times from an earlier scan.
        QStringList parsed;
    };
    // Reads every task file under the folder (blocking; any thread). A file
    // that isn't a regular one after following links (a device, a FIFO) or
    // is larger than 4 MiB is skipped; one whose stamp is the same as at an
    // earlier scan is not parsed again.
    static Scan scan(const QString& root, const QList<RList>& lists);

    // The task files the last scan skipped, with why: "Work/a.ics: it isn't a
    // regular file"; by list folder and name.
    QStringList unreadableFiles() const override;

private:
    struct Located {
        QString path;
        QString listID;
        std::unique_ptr<VTodoFile> file;
        QByteArray bytes; // as read
    };
    // The task's file, read afresh: from the last scan's paths, else by a new
    // scan. Throws RemindersError when it is gone or no longer parses.
    Located locate(const QString& id);
    void remember(const Scan& scan);
    void report(const Scan& scan);
    void save(const Located& at, const QString& path);

    ReminderFolder& folder_;
    Writer writer_;
    // uid -> file of the last scan applied; scans are numbered so that an
    // older one finishing late never replaces a newer one.
    QHash<QString, QString> paths_;
    quint64 scansStarted_ = 0;
    quint64 scanApplied_ = 0;
    // Skipped files already logged, with the change time they had then.
    QHash<QString, qint64> logged_;
    // Those of the last scan applied.
    QStringList unreadable_;
    // The last change we made to each task's file, by uid: the file before
    // and after (and the completed occurrence it wrote). A change that takes it back (an undo) restores the file as
    // it was written, its due date's zone or floating time, its alarms and
    // its status, rather than writing them anew, as long as nobody changed
    // the file since.
    struct Change {
        QByteArray before;
        QByteArray after;
        // A completed occurrence written beside it, which an undo takes away.
        QString copyPath;
        QByteArray copy;
    };
    QHash<QString, Change> changes_;
    // Writes the file before our last change when it takes that change back
    // (`undoes` says so of the file before it); false when it doesn't apply.
    bool restore(const Located& at, const std::function<bool(const VTodoFile& before)>& undoes);
    // Applies a change and saves it; a change may give the text of a new
    // task file to save beside (a completed occurrence).
    void change(const Located& at, const std::function<std::optional<QByteArray>(VTodoFile&)>& apply);
};

} // namespace kestrin
