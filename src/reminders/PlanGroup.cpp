// Grouping a week plan by day.
#include "reminders/PlanGroup.h"

#include "reminders/ReminderCalendar.h"

#include <QHash>

#include <algorithm>

namespace kestrin {

// Walks the plan once, opening a group at the first entry of each new day, then sorts the groups
// by day.
QList<PlanGroup> PlanGroup::of(const QList<PlanEntry>& plan, const QList<RItem>& items, const QDateTime& now)
{
    // Points into `items`, which stays unchanged here; for a repeated id the last item wins.
    QHash<QString, const RItem*> byId;
    for (const RItem& r : items)
        byId.insert(r.id, &r);
    QList<PlanGroup> groups;
    for (const PlanEntry& e : plan) {
        auto g = std::find_if(groups.begin(), groups.end(), [&](const PlanGroup& x) { return x.day == e.day; });
        if (g == groups.end()) {
            groups.append({e.day, ReminderCalendar::dayLabel(e.day, now), {}});
            g = groups.end() - 1;
        }
        // The group already exists, so a day whose ids are all unknown still shows, empty.
        if (const RItem* r = byId.value(e.id))
            g->items.append(*r);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PlanGroup& a, const PlanGroup& b) { return a.day < b.day; });
    return groups;
}

} // namespace kestrin
