// Counting open reminders by day.
#include "reminders/ReminderCounts.h"

#include <QStringList>

namespace kestrin {

// Sorts reminders by due day in one pass and words the result; done items aren't filtered out, so
// callers pass open ones.
ReminderCounts ReminderCounts::of(const QList<RItem>& items, const QDateTime& now)
{
    ReminderCounts c;
    const QDate today = now.toLocalTime().date();
    const QDateTime start = today.startOfDay();
    for (const RItem& r : items) {
        ++c.open;
        if (!r.due)
            continue;
        // Compared with the day's start, not `now`: at 15:00, one due at 09:00 today still counts
        // as today.
        if (*r.due < start)
            ++c.overdue;
        else if (r.due->toLocalTime().date() == today)
            ++c.today;
    }
    return c;
}

QString ReminderCounts::line() const
{
    QStringList parts{QStringLiteral("%1 today").arg(today)};
    if (overdue > 0)
        parts.append(QStringLiteral("%1 overdue").arg(overdue));
    parts.append(QStringLiteral("%1 open").arg(open));
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace kestrin
