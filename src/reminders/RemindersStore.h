// The one object through which the application reads and changes reminders:
// the permission, the open reminders and lists of the last reload, the last
// failure, the last change with its undo, and a reminder another screen wants
// shown. It picks the backend (the sample set in demo mode, else the user's
// reminders folder), reloads when the folder changes, runs every change
// through the backend, searches, and plans the week. Main thread only.
#pragma once

#include "reminders/PlanEntry.h"
#include "reminders/RItem.h"
#include "reminders/RList.h"
#include "reminders/RemindersBackend.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class RemindersStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(kestrin::RemindersStore::Access access READ access NOTIFY accessChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString lastChangeLabel READ lastChangeLabel NOTIFY lastChangeChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY lastChangeChanged)
    Q_PROPERTY(QString focus READ focusText WRITE setFocusText NOTIFY focusChanged)
    Q_PROPERTY(QStringList unreadableFiles READ unreadableFiles NOTIFY unreadableFilesChanged)

public:
    enum class Access { notAsked, granted, denied };
    Q_ENUM(Access)

    // Where the reminders come from: the sample set, or the installed
    // reminders service (the reminders folder).
    enum class Source { sample, folder };

    // The last successful change: its label for the undo notice, and the
    // action that undoes it (which owns the backend it needs).
    struct Change {
        QString label;
        std::function<void()> undo;
    };

    using Clock = std::function<QDateTime()>;
    using BackendFactory = std::function<std::shared_ptr<RemindersBackend>()>;

    explicit RemindersStore(Source source, QObject* parent = nullptr);
    ~RemindersStore() override;

    // The application's store: the sample set in demo mode, else the folder.
    static RemindersStore& shared();
    static void setShared(RemindersStore* store);

    Access access() const { return access_; }
    const QList<RItem>& items() const { return items_; }
    const QList<RList>& lists() const { return lists_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<Change>& lastChange() const { return lastChange_; }
    const std::optional<QString>& focus() const { return focus_; }
    // The task files the last reload couldn't read, each with why.
    const QStringList& unreadableFiles() const { return unreadable_; }
    // Set by the main window, cleared by the reminders screen; never by the store.
    void setFocus(const std::optional<QString>& id);
    // The undo notice timed out.
    void clearLastChange();
    // Null until the first reload with access.
    std::shared_ptr<RemindersBackend> backend() const { return backend_; }

    void refreshAccess();
    // Reloads lists and items when access is granted.
    QCoro::Task<> load();
    // Asks for access (in the folder: makes it) and reloads when granted.
    QCoro::Task<> requestAccess();

    std::optional<RList> list(const QString& id) const;

    // The change operations return before the reload they start has finished.
    std::optional<RItem> create(const QString& title, const std::optional<QDateTime>& due,
                                const std::optional<QString>& listID);
    // A repeating reminder completes its current occurrence and moves on,
    // unless `wholeSeries` ends it.
    void complete(const QStringList& ids, bool wholeSeries = false);
    // No day removes the due date; a day keeps each reminder's time of day.
    void move(const QStringList& ids, const std::optional<QDateTime>& day);
    void moveToList(const QStringList& ids, const QString& listID);
    void undo();

    // Open reminders holding every word of the query (in title, notes or list
    // name, any case, any accents), earliest due first, undated last.
    QList<RItem> search(const QString& query, int limit) const;

    // The week planner: each overdue reminder onto the least busy of the next
    // `days` weekdays (today included), the important and oldest first.
    QList<PlanEntry> plan(int days) const;
    void applyPlan(const QList<PlanEntry>& plan);

    // Calendar functions in the user's calendar, seen from the store's clock.
    static QDateTime dayStart(int n, const QDateTime& date);
    static QDateTime nextWeekday(int weekday, const QDateTime& date);
    QDateTime thisWeekend() const;
    QString dayLabel(const QDateTime& date) const;

    // The clock every "today" is read from (tests pin it).
    void setClock(Clock clock);
    QDateTime now() const { return clock_(); }
    // Replaces the backend the first reload with access creates (tests).
    void setBackendFactory(BackendFactory factory);

    // For views.
    QString errorText() const { return error_.value_or(QString()); }
    QString lastChangeLabel() const { return lastChange_ ? lastChange_->label : QString(); }
    bool canUndo() const { return lastChange_.has_value(); }
    QString focusText() const { return focus_.value_or(QString()); }
    void setFocusText(const QString& id);
    Q_INVOKABLE void startLoad() { load(); }
    Q_INVOKABLE void undoLast() { undo(); }

Q_SIGNALS:
    void accessChanged();
    void itemsChanged();
    void listsChanged();
    void errorChanged();
    void lastChangeChanged();
    void focusChanged();
    void unreadableFilesChanged();

private:
    using Step = std::function<void(RemindersBackend&)>;

    void perform(const QString& label, const Step& change, const Step& undoAction);
    void startReload();
    void setAccess(Access access);
    void setError(const QString& message);
    void setLastChange(std::optional<Change> change);
    std::shared_ptr<RemindersBackend> makeBackend();
    QList<RItem> targets(const QStringList& ids) const;
    QString titleOf(const QStringList& ids, const QList<RItem>& found) const;

    Source source_;
    Clock clock_;
    BackendFactory factory_;
    Access access_ = Access::notAsked;
    QList<RItem> items_;
    QList<RList> lists_;
    QStringList unreadable_;
    std::optional<QString> error_;
    std::optional<Change> lastChange_;
    std::optional<QString> focus_;
    std::shared_ptr<RemindersBackend> backend_;
    QMetaObject::Connection observer_;
    // Reloads are numbered as they start; one that finishes after a newer one
    // was applied is dropped.
    quint64 reloadsStarted_ = 0;
    quint64 reloadApplied_ = 0;
};

} // namespace kestrin
