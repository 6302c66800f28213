// Move targets by the calendar.
#include "reminders/MoveTarget.h"

#include "reminders/ReminderCalendar.h"

#include <utility>

namespace kestrin {

// Turns a target's name into its enum value, and that value into the start of a day counted from
// the given moment. Names must match exactly, case included.
std::optional<MoveTarget> moveTargetNamed(const QString& name)
{
    static const std::pair<const char*, MoveTarget> kNames[] = {
        {"today", MoveTarget::today},
        {"tomorrow", MoveTarget::tomorrow},
        {"thisWeekend", MoveTarget::thisWeekend},
        {"nextWeek", MoveTarget::nextWeek},
        {"noDate", MoveTarget::noDate},
    };
    for (const auto& [n, t] : kNames)
        if (name == QLatin1String(n))
            return t;
    return std::nullopt;
}

std::optional<QDateTime> moveTargetDay(MoveTarget target, const QDateTime& now)
{
    switch (target) {
    case MoveTarget::today: return ReminderCalendar::dayStart(0, now);
    case MoveTarget::tomorrow: return ReminderCalendar::dayStart(1, now);
    case MoveTarget::thisWeekend: return ReminderCalendar::thisWeekend(now);
    case MoveTarget::nextWeek: {
        const int first = ReminderCalendar::firstWeekday();
        // Sunday (1) becomes Monday (2); other first days stay. The search begins tomorrow, so on
        // a Monday a Monday target lies seven days ahead.
        return ReminderCalendar::nextWeekday(first == 1 ? 2 : first, now);
    }
    case MoveTarget::noDate: return std::nullopt;
    }
    // Reached only by a value outside the enumerators.
    return std::nullopt;
}

} // namespace kestrin
