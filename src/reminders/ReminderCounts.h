// How many of some open reminders are due today, overdue and open, and the
// line that says so ("2 today · 3 overdue · 12 open").
#pragma once

#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin {

struct ReminderCounts {
    int today = 0;   // due on today's calendar day, at any time
    int overdue = 0; // due before the start of today
    int open = 0;

    static ReminderCounts of(const QList<RItem>& items, const QDateTime& now);
    // The overdue part only when there are any.
    QString line() const;
};

} // namespace kestrin
