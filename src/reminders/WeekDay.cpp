// The week strip's days and their loads.
#include "reminders/WeekDay.h"

#include "reminders/ReminderCalendar.h"

namespace kestrin {

// Builds the week strip by going through all the given reminders once per day and counting those
// due on that date, then adding the labels to show.
QList<WeekDay> WeekDay::strip(const QList<RItem>& items, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    QList<WeekDay> out;
    for (int i = 0; i < kDays; ++i) {
        WeekDay d;
        d.day = ReminderCalendar::dayStart(i, now);
        const QDate date = today.addDays(i);
        // Compared by local date, so a reminder due at 08:00 today still counts at noon.
        for (const RItem& r : items)
            if (r.due && r.due->toLocalTime().date() == date)
                ++d.count;
        d.today = i == 0;
        d.name = d.today ? QStringLiteral("Today") : ReminderCalendar::shortWeekdayName(date);
        d.dayOfMonth = date.day();
        d.tooltip = QStringLiteral("Drop reminders here to move them to ") + ReminderCalendar::dayLabel(d.day, now);
        out.append(d);
    }
    return out;
}

} // namespace kestrin
