// One task file: the VCALENDAR text of a .ics file, its first VTODO read as a
// reminder, changed (completion, due date with its alarms, list) and written
// back with everything else in it kept byte for byte: only the lines of the
// properties we change are rewritten, so what other programs wrote (their
// CATEGORIES, X- properties, folding and order) reads back to them as before.
// Text that is cut short, does not parse cleanly or holds no VTODO with a UID
// is refused, so a file another program is still writing is never read half,
// nor rewritten by us. So is a file whose zones or repeat rule would take
// more than a bounded number of steps or time to follow.
//
// A task's due date is DUE, else DTSTART + DURATION. A repeating task (RRULE,
// RDATE, EXDATE; occurrences other programs completed as RECURRENCE-ID
// overrides) is seen at its current occurrence: the first one not completed.
#pragma once

#include "reminders/RItem.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

typedef struct icalcomponent_impl icalcomponent;
typedef struct _icaltimezone icaltimezone;
typedef struct icalproperty_impl icalproperty;
struct icalrecurrencetype;

namespace kestrin {

class VTodoFile {
public:
    // A date as the file states it: a day, with or without a time of day,
    // in a named zone, in UTC, or floating (local wherever it is read).
    struct Due {
        QDate date;
        std::optional<QTime> time; // none: a whole day (DUE;VALUE=DATE)
        QString tzid;              // empty: UTC when `utc`, else floating
        bool utc = false;
    };

    // What a file gives: a task, no task at all (an event calendar's file,
    // say), or a problem worth a log line.
    struct Parsed {
        std::unique_ptr<VTodoFile> file;
        bool noTask = false;
        QString problem;
    };
    static Parsed parse(const QByteArray& text);

    // A new task: an open VTODO with a fresh UID, title and due date (a due
    // moment at midnight makes a whole-day task; other times are kept in the
    // local zone, without seconds). Throws RemindersError where libical is
    // missing (parse then reports it as the problem of each file).
    static std::unique_ptr<VTodoFile> create(const QString& title, const std::optional<QDateTime>& due,
                                             const QDateTime& now);

    ~VTodoFile();
    VTodoFile(const VTodoFile&) = delete;
    VTodoFile& operator=(const VTodoFile&) = delete;

    QString uid() const;
    // The reminder it holds, in the list `listID`.
    RItem item(const QString& listID) const;
    // The due date of the current occurrence.
    std::optional<Due> due() const;
    // The task repeats (RRULE or RDATE).
    bool repeats() const;
    // The local moment of a due date: a whole day is its local midnight. A
    // zone the file defines (its own VTIMEZONE) is read by that definition.
    static std::optional<QDateTime> moment(const Due& due, icalcomponent* calendar = nullptr);
    // When it was completed, if it carries that.
    std::optional<QDateTime> completedAt() const;
    bool isDone() const;

    // Completes the task or opens it again. Completing a repeating task
    // completes its current occurrence only, as todoman and Apple's
    // Reminders do: the task (its UID and rule) moves on to its next
    // occurrence, and the text of a new completed task standing for the
    // occurrence done is returned, to be saved beside it. Without a next
    // occurrence, or with `wholeSeries`, the whole task is completed.
    std::optional<QByteArray> setDone(bool done, const QDateTime& now, bool wholeSeries = false);
    // Moves the due date as the reminders backend's move does (see there);
    // absolute alarms move by the same offset, or go with the due date. A
    // day keeps the task's time of day as the person's zone shows it; the
    // task keeps its own zone. DTSTART moves along (a DURATION stays), and a
    // repeating task's rule follows from its new start.
    void move(const std::optional<QDateTime>& to, bool keepTime);
    // Marks the change: LAST-MODIFIED, DTSTAMP and SEQUENCE (one past its
    // own, and past `after` when that is higher: a sequence never goes back).
    void touch(const QDateTime& now, int after = -1);
    int sequence() const;

    // The absolute alarm times, for tests and views.
    QList<QDateTime> absoluteAlarms() const;
    // When the current occurrence's alarms ring, earliest first: each VALARM's
    // trigger, absolute or counted from the task's start or due date. An
    // alarm acknowledged (its ACKNOWLEDGED, or a peer's X-MOZ-LASTACK on the
    // task) at or after its moment has rung; a peer's X-MOZ-SNOOZE-TIME
    // rings once more at that time. Read only: nothing here is ever written.
    QList<QDateTime> alarmMoments() const;

    QByteArray text() const;
    // libical writes several categories as several CATEGORIES lines, which
    // peers such as todoman can't read: one line per component, comma-separated.
    static QByteArray joinedCategories(const QByteArray& ical);

    // The system's zone as a TZID: the name of TZ (":path" and path forms
    // resolve to the zone under zoneinfo), else the zone Qt reads.
    static QByteArray systemZoneName();

private:
    VTodoFile(icalcomponent* calendar, icalcomponent* todo, const QByteArray& original);
    void setDue(const std::optional<Due>& due) { setTime("DUE", due); }
    void setTime(const char* property, const std::optional<Due>& at);
    // The date a property holds (DUE, DTSTART), with its zone.
    std::optional<Due> stored(const char* property) const;
    // DUE, else DTSTART + DURATION, of the task as written (its first occurrence).
    std::optional<Due> storedDue() const;
    // Finds the current occurrence again; false when following the rule
    // takes too long.
    bool follow();
    // Moves DTSTART and DUE (those present) by the wall-clock difference
    // between two dates of the anchor's frame.
    void shift(const Due& from, const Due& to);
    void adjustCount(const Due& anchor, const Due& newStart);
    // The rule of a task with its UNTIL in the anchor's wall-clock frame,
    // which is how libical compares it.
    static ::icalrecurrencetype ruleOf(icalproperty* rrule, const Due& anchor, icalcomponent* calendar);
    void moveAlarms(qint64 seconds);
    // Visits the occurrences of a repeating task in order, in the frame of
    // its anchor, each with whether an override completed it, until `visit`
    // says stop. False when the rule can't be followed within the bounds.
    static bool expand(icalcomponent* calendar, icalcomponent* todo, const Due& anchor,
                       const std::function<bool(const Due& at, bool done)>& visit);
    QByteArray completedCopy(const QDateTime& now) const;
    void changed(const char* property) { changed_.insert(QByteArray(property)); }
    // The due date's wall time in its own zone.
    static QDateTime inZone(const QDateTime& at, const Due& due, icalcomponent* calendar);
    // The text of the file as read, with only what changed rewritten.
    QByteArray patched() const;
    QByteArray serialized(const QByteArray& property) const;

    icalcomponent* calendar_;
    icalcomponent* todo_;
    // The text as read (empty for a new task) and what has changed since.
    QByteArray original_;
    QSet<QByteArray> changed_;
    QList<icalcomponent*> alarms_; // the task's alarms as read, in order
    QSet<int> movedAlarms_;        // indexes into alarms_
    QSet<int> removedAlarms_;
    QList<icalcomponent*> addedZones_;
    // A repeating task's current occurrence (its DTSTART, or DUE without
    // one); none when it has none left or does not repeat.
    std::optional<Due> current_;
    bool finished_ = false; // repeats, and every occurrence is done
};

} // namespace kestrin
