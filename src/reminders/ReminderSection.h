// The Reminders screen's day sections: the visible open reminders grouped by
// when they are due (overdue, today, each of the next six days that has any,
// later, no date), each group in its display order.
#pragma once

#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrin {

struct ReminderSection {
    static constexpr const char* kOverdue = "overdue";
    static constexpr const char* kLater = "later";
    static constexpr const char* kNoDate = "none";

    // Unique among the sections; the fixed keys above, else the day's instant.
    QString key;
    QString title;
    bool tinted = false;          // drawn in red: the overdue section only
    std::optional<QDateTime> day; // start of its day; none for overdue, later, no date
    QList<RItem> items;

    // Whether a drop of reminders onto the section's header moves them.
    bool acceptsDrop() const { return key != QLatin1String(kOverdue) && key != QLatin1String(kLater); }

    // The sections of `visible` seen at `now`: today's always, the others
    // only when they hold a reminder.
    static QList<ReminderSection> build(const QList<RItem>& visible, const QDateTime& now);

    // The reminders not in a hidden list, in the given order.
    static QList<RItem> visibleOf(const QList<RItem>& items, const QSet<QString>& hiddenLists);
};

} // namespace kestrin
