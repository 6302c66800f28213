// The days the Reminders screen offers to move reminders to ("Today",
// "Tomorrow", "This Weekend", "Next Week", "No Date"), worked out at the
// moment one is chosen in the user's calendar.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrin {

enum class MoveTarget { today, tomorrow, thisWeekend, nextWeek, noDate };

// "today", "tomorrow", "thisWeekend", "nextWeek", "noDate" (as views name them).
std::optional<MoveTarget> moveTargetNamed(const QString& name);

// The start of the target day seen at `now`; none for noDate. "Next Week" is
// the next day the locale's week starts on, Monday where weeks start on Sunday.
std::optional<QDateTime> moveTargetDay(MoveTarget target, const QDateTime& now);

} // namespace kestrin
