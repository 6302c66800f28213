// Reminders that remind: while Kestrin runs, each open reminder of the
// reminders folder reaching an alarm (a VALARM the file carries, else its due
// time; for a whole day, nine in the morning) is announced once. The files
// are only read: a peer's alarms, acknowledgements and snoozes are followed,
// never rewritten.
//
// What was announced, and up to when every alarm was dealt with, are kept in
// the data folder ("reminder-alarms.json"), so an alarm is never announced
// twice, even across a restart, and the alarms that rang while Kestrin was
// closed are announced once at the next start, together. A first start
// announces nothing from before it. A reminder completed, or moved on to a
// later time (snoozed), before its alarm is not announced for that alarm.
#pragma once

#include "reminders/ReminderAlarm.h"
#include "platform/reminders/VTodoBackend.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class ReminderAnnouncer;
class ReminderFolder;

class ReminderAlarms : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    ReminderAlarms(ReminderFolder& folder, ReminderAnnouncer& announcer, QString statePath, QObject* parent = nullptr);
    ~ReminderAlarms() override;

    // Reads the folder, announces what was missed, and from then on follows
    // the folder's changes and the clock.
    void start();
    // Reads the folder again now (a change, or a test).
    QCoro::Task<> check();
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // What is kept between runs.
    struct State {
        QDateTime checkedUntil;  // every alarm up to here was dealt with
        QSet<QString> announced; // keyOf() of each alarm announced
        static std::optional<State> read(const QString& path);
        bool write(const QString& path) const;
    };
    // One alarm's key: the reminder's id and the alarm's moment.
    static QString keyOf(const QString& id, const QDateTime& at);
    // The moments a reminder's alarms ring at: its own, else its due time.
    static QList<QDateTime> momentsOf(const VTodoBackend::Entry& entry);

    // What one look at the folder gives: the alarms to announce (each with the
    // list's name), those missed while closed, and when to look next.
    struct Decision {
        QList<ReminderAlarm> due;    // one per reminder, its latest alarm
        QList<ReminderAlarm> missed; // likewise
        QStringList keys;            // every alarm dealt with
        std::optional<QDateTime> next;
    };
    // `since`: the moment up to which alarms were dealt with; `missing`: the
    // alarms up to now rang while closed (the first look of a run).
    static Decision decide(const QList<VTodoBackend::Entry>& entries, const QList<RList>& lists,
                           const QSet<QString>& announced, const QDateTime& since, const QDateTime& now, bool missing);

    // Completes a reminder from an announcement's action.
    void markDone(const QString& id);

Q_SIGNALS:
    // A look finished (tests wait on it).
    void checked();

private:
    // Announces what the last read holds for now; no file is read.
    void evaluate();
    void arm(const std::optional<QDateTime>& next);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

    ReminderFolder& folder_;
    ReminderAnnouncer& announcer_;
    QString statePath_;
    Clock clock_;
    State state_;
    QList<VTodoBackend::Entry> entries_;
    QList<RList> lists_;
    bool started_ = false;
    bool firstLook_ = true;
    bool looking_ = false;
    bool lookAgain_ = false;
    QTimer timer_;
    // Gone with this object: a read still running then finds nothing to resume.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestrin
