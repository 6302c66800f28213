// Day arithmetic of the reminders, in the user's current calendar, locale and
// time zone. Days step by the calendar, never by 86,400 seconds, so a day with
// a daylight-saving change (even one at midnight) is still one day.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace kestrin::ReminderCalendar {

// The first instant of `date`'s local day moved by n calendar days.
QDateTime dayStart(int n, const QDateTime& date);
// The start of the first day after `date`'s day whose weekday number is w
// (1 Sunday .. 7 Saturday); 1 to 7 days later. None for w outside 1..7.
std::optional<QDateTime> nextWeekday(int w, const QDateTime& date);
// The start of today when today is a weekend day, else of the next Saturday.
QDateTime thisWeekend(const QDateTime& now);
// "Today", "Tomorrow", "Yesterday", a weekday name 2 to 6 days ahead, else
// the abbreviated weekday, day and month ("Thu, Jan 9").
QString dayLabel(const QDateTime& date, const QDateTime& now);

// 1 Sunday .. 7 Saturday, as the Gregorian calendar numbers weekdays.
int weekdayNumber(const QDate& day);
// Whether the user's locale counts the day as weekend.
bool isWeekend(const QDate& day);
// The weekday number (1 Sunday .. 7 Saturday) the user's locale starts weeks on.
int firstWeekday();
// The abbreviated weekday name of the day in the user's locale ("Thu").
QString shortWeekdayName(const QDate& day);

// The local moment of `time` on `day`. A time that falls in a daylight-saving
// gap gives the first moment after the gap; one that occurs twice, the first.
QDateTime wallTime(const QDate& day, const QTime& time);

} // namespace kestrin::ReminderCalendar
