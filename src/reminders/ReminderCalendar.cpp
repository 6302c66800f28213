// Calendar days, weekdays and day labels in local time.
#include "reminders/ReminderCalendar.h"

#include "text/Dates.h"

#include <QLocale>

#include <algorithm>

namespace kestrin::ReminderCalendar {

namespace {

QDate localDay(const QDateTime& d) { return d.toLocalTime().date(); }

// Seconds of the wall clock as if it were UTC, to compare wall times.
qint64 wallSeconds(const QDate& day, const QTime& time) { return QDateTime(day, time, Qt::UTC).toSecsSinceEpoch(); }

qint64 wallSeconds(const QDateTime& instant)
{
    const QDateTime local = instant.toLocalTime();
    return wallSeconds(local.date(), local.time());
}

} // namespace

QDateTime dayStart(int n, const QDateTime& date) { return localDay(date).addDays(n).startOfDay(); }

int weekdayNumber(const QDate& day) { return day.dayOfWeek() % 7 + 1; }

bool isWeekend(const QDate& day)
{
    const QLocale locale(text::localeName());
    return !locale.weekdays().contains(Qt::DayOfWeek(day.dayOfWeek()));
}

int firstWeekday()
{
    const QLocale locale(text::localeName());
    return int(locale.firstDayOfWeek()) % 7 + 1;
}

QString shortWeekdayName(const QDate& day)
{
    // Noon is on the day whatever the zone does at midnight.
    return text::formatSkeleton(QDateTime(day, QTime(12, 0)), QStringLiteral("EEE"));
}

std::optional<QDateTime> nextWeekday(int w, const QDateTime& date)
{
    if (w < 1 || w > 7)
        return std::nullopt;
    QDate day = localDay(date).addDays(1);
    while (weekdayNumber(day) != w)
        day = day.addDays(1);
    return day.startOfDay();
}

QDateTime thisWeekend(const QDateTime& now)
{
    const QDate today = localDay(now);
    if (isWeekend(today))
        return today.startOfDay();
    return *nextWeekday(7, now);
}

QString dayLabel(const QDateTime& date, const QDateTime& now)
{
    const qint64 n = localDay(now).daysTo(localDay(date));
    if (n == 0)
        return QStringLiteral("Today");
    if (n == 1)
        return QStringLiteral("Tomorrow");
    if (n == -1)
        return QStringLiteral("Yesterday");
    if (n >= 2 && n <= 6)
        return text::formatSkeleton(date, QStringLiteral("EEEE"));
    return text::formatSkeleton(date, QStringLiteral("EEEdMMM"));
}

QDateTime wallTime(const QDate& day, const QTime& time)
{
    const qint64 want = wallSeconds(day, time);
    // The offsets in force around the day: the same except across a change.
    const int before = day.addDays(-1).startOfDay().offsetFromUtc();
    const int after = day.addDays(1).startOfDay().offsetFromUtc();
    std::optional<QDateTime> found;
    for (const int offset : {before, after}) {
        const QDateTime candidate = QDateTime::fromSecsSinceEpoch(want - offset, Qt::UTC);
        if (wallSeconds(candidate) == want && (!found || candidate < *found))
            found = candidate;
    }
    if (found)
        return found->toLocalTime();
    // In a gap: the first instant whose wall clock reads at or after the time.
    qint64 low = want - std::max(before, after);
    qint64 high = want - std::min(before, after);
    while (low < high) {
        const qint64 mid = low + (high - low) / 2;
        if (wallSeconds(QDateTime::fromSecsSinceEpoch(mid, Qt::UTC)) >= want)
            high = mid;
        else
            low = mid + 1;
    }
    return QDateTime::fromSecsSinceEpoch(low, Qt::UTC).toLocalTime();
}

} // namespace kestrin::ReminderCalendar
