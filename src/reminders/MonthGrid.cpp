// The date pick sheet's month calendar.
#include "reminders/MonthGrid.h"

#include "text/Dates.h"
#include "reminders/ReminderCalendar.h"

namespace kestrin {

QList<QDate> MonthGrid::days(int firstWeekday) const
{
    // How far the 1st lies into its week.
    const int offset = (ReminderCalendar::weekdayNumber(month) - firstWeekday + 7) % 7;
    const QDate first = month.addDays(-offset);
    QList<QDate> out;
    out.reserve(kCells);
    for (int i = 0; i < kCells; ++i)
        out.append(first.addDays(i));
    return out;
}

QString MonthGrid::title() const
{
    return text::formatSkeleton(QDateTime(month, QTime(12, 0)), QStringLiteral("MMMMy"));
}

QStringList MonthGrid::weekdayNames(int firstWeekday)
{
    // 4 January 2026 is a Sunday (weekday number 1).
    const QDate sunday(2026, 1, 4);
    QStringList out;
    for (int i = 0; i < 7; ++i)
        out.append(ReminderCalendar::shortWeekdayName(sunday.addDays((firstWeekday - 1 + i) % 7)));
    return out;
}

QDateTime MonthGrid::pickedDay(const QDateTime& picked) { return ReminderCalendar::dayStart(0, picked); }

} // namespace kestrin
