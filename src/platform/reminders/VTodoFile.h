// One task file: the VCALENDAR text of a .ics file, its first VTODO read as a
// reminder, changed (completion, due date with its alarms, list) and written
// back with everything else in it kept byte for byte: only the lines of the
// properties we change are rewritten, so what other programs wrote (their
// CATEGORIES, X- properties, folding and order) reads back to them as before.
// Text that is cut short, does not parse cleanly or holds no VTODO with a UID
// is refused, so a file another program is still writing is never read half,
// nor rewritten by us.
#pragma once

#include "reminders/RItem.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QSet>
#include <QTime>

#include <memory>
#include <optional>

typedef struct icalcomponent_impl icalcomponent;
typedef struct _icaltimezone icaltimezone;

namespace kestrin {

class VTodoFile {
public:
    // A due date as the file states it: a day, with or without a time of day,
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
    std::optional<Due> due() const;
    // The local moment of a due date: a whole day is its local midnight. A
    // zone the file defines (its own VTIMEZONE) is read by that definition.
    static std::optional<QDateTime> moment(const Due& due, icalcomponent* calendar = nullptr);
    // When it was completed, if it carries that.
    std::optional<QDateTime> completedAt() const;
    bool isDone() const;

    void setDone(bool done, const QDateTime& now);
    // Moves the due date as the reminders backend's move does (see there);
    // absolute alarms move by the same offset, or go with the due date.
    void move(const std::optional<QDateTime>& to, bool keepTime);
    // Marks the change: LAST-MODIFIED, DTSTAMP and SEQUENCE (one past its
    // own, and past `after` when that is higher: a sequence never goes back).
    void touch(const QDateTime& now, int after = -1);
    int sequence() const;

    // The absolute alarm times, for tests and views.
    QList<QDateTime> absoluteAlarms() const;

    QByteArray text() const;
    // libical writes several categories as several CATEGORIES lines, which
    // peers such as todoman can't read: one line per component, comma-separated.
    static QByteArray joinedCategories(const QByteArray& ical);

private:
    VTodoFile(icalcomponent* calendar, icalcomponent* todo, const QByteArray& original);
    void setDue(const std::optional<Due>& due);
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
    QList<icalcomponent*> alarms_;  // the task's alarms as read, in order
    QSet<int> movedAlarms_;          // indexes into alarms_
    QSet<int> removedAlarms_;
    QList<icalcomponent*> addedZones_;
};

} // namespace kestrin
