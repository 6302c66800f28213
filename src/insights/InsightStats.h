// The numbers of the Insights screen, worked out without any model: counts,
// notes per month, when notes are written, the biggest folders and the writing
// streak from the notes; open, overdue, due and completed from the reminders.
// A plain value; every calendar step is the user's calendar (time zone, first
// weekday), weekdays numbered 1 Sunday .. 7 Saturday.
#pragma once

#include "notes/Note.h"
#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

namespace kestrin {

struct InsightStats {
    // The start of a day (of a week in donePerWeek) and a count.
    struct Day {
        QDateTime day;
        std::int64_t count = 0;
        QDateTime id() const { return day; }
        friend bool operator==(const Day&, const Day&) = default;
    };
    // A folder name, or "Other", and its notes.
    struct Slice {
        QString name;
        std::int64_t count = 0;
        QString id() const { return name; }
        friend bool operator==(const Slice&, const Slice&) = default;
    };
    // One weekday × hour slot of the week.
    struct Cell {
        int weekday = 1; // 1 Sunday .. 7 Saturday
        int hour = 0;    // 0 .. 23
        std::int64_t count = 0;
        int id() const { return weekday * 100 + hour; }
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    // The first moment of a month and the notes created in it.
    struct Month {
        QDateTime start;
        std::int64_t count = 0;
        QDateTime id() const { return start; }
        friend bool operator==(const Month&, const Month&) = default;
    };

    std::int64_t notes = 0;
    std::int64_t words = 0;
    std::int64_t links = 0;
    std::int64_t folders = 0;
    std::int64_t thisYear = 0;
    std::int64_t lastYear = 0;
    std::int64_t streak = 0;
    QList<Month> months;     // 12, oldest first, the current month last
    QList<Cell> heat;        // 168: weekday 1..7, within it hour 0..23
    QList<Slice> topFolders; // the five biggest, then "Other" when there are more
    std::int64_t busiestHour = 9;
    std::int64_t busiestWeekday = 2;
    std::int64_t openReminders = 0;
    std::int64_t overdue = 0;
    QList<Day> dueNext;     // 14, today first (empty until addReminders)
    QList<Day> donePerWeek; // 8, the current week last (empty until addReminders)

    // The note fields from every given note (hidden folders included); the
    // reminder fields keep their starting values. Pure; any thread.
    static InsightStats compute(const QList<Note>& notes, const QDateTime& now);

    // The reminder fields from the open reminders and the completion dates
    // of the last 60 days.
    void addReminders(const QList<RItem>& items, const QList<QDateTime>& completed, const QDateTime& now);

    // The words of a text: maximal runs of characters other than Unicode white space.
    static std::int64_t wordCount(const QString& body);
    // Web addresses: "https?://\S+", case-sensitive.
    static std::int64_t linkCount(const QString& body);
    // The heat key of a moment: weekday × 100 + hour, in local time.
    static int heatKey(const QDateTime& moment);
};

} // namespace kestrin
