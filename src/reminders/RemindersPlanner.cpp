// The week planner: overdue reminders spread over the coming weekdays.
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersStore.h"

#include <QHash>

#include <algorithm>

namespace kestrin {

// Spreads overdue reminders over the coming weekdays and carries out the result. plan() counts
// what is already due on each planning day, then gives the overdue ones out one by one to the day
// with the lowest count, raising it each time. It changes nothing itself; applyPlan() takes its
// entries and makes the moves as one undoable change.
QList<PlanEntry> RemindersStore::plan(int days) const
{
    const QDateTime now = clock_();
    const QDate today = now.toLocalTime().date();
    const QDateTime todayStart = today.startOfDay();

    QList<QDate> planning;
    // The loop ends on the number of weekdays found, not days passed: with a Saturday and Sunday
    // weekend, 3 asked for on a Friday gives Friday, Monday and Tuesday.
    for (QDate d = today; planning.size() < days; d = d.addDays(1))
        if (!ReminderCalendar::isWeekend(d))
            planning.append(d);
    if (planning.isEmpty())
        return {};

    // Everything due on a planning day counts toward its load, even if its time has passed.
    QList<int> load(planning.size(), 0);
    QList<RItem> overdue;
    for (const RItem& r : items_) {
        if (!r.due)
            continue;
        const qsizetype at = planning.indexOf(r.due->toLocalTime().date());
        if (at >= 0)
            ++load[at];
        if (*r.due < todayStart)
            overdue.append(r);
    }
    std::stable_sort(overdue.begin(), overdue.end(), [](const RItem& a, const RItem& b) {
        if (a.isHighPriority() != b.isHighPriority())
            return a.isHighPriority();
        return *a.due < *b.due;
    });

    QList<PlanEntry> out;
    for (const RItem& r : overdue) {
        // With loads 2, 0, 1, three overdue reminders go to the second day, the second again (the
        // first of equals), then the third.
        const auto least = std::min_element(load.begin(), load.end()); // the first of equals
        const qsizetype at = least - load.begin();
        out.append({r.id, planning[at].startOfDay()});
        ++*least;
    }
    return out;
}

void RemindersStore::applyPlan(const QList<PlanEntry>& plan)
{
    QStringList ids;
    for (const PlanEntry& e : plan)
        ids.append(e.id);
    const QList<RItem> before = targets(ids);
    perform(
        QStringLiteral("Planned %1 reminders over the next days").arg(plan.size()),
        [plan](RemindersBackend& b) {
            for (const PlanEntry& e : plan)
                b.move(e.id, e.day, true);
        },
        [before](RemindersBackend& b) {
            for (const RItem& r : before)
                b.move(r.id, r.due, false);
        });
}

} // namespace kestrin
