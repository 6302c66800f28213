// The Plan My Week preview: a plan's entries grouped by the day they go to,
// the earliest day first, each group in plan order.
#pragma once

#include "reminders/PlanEntry.h"
#include "reminders/RItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kestrin {

struct PlanGroup {
    QDateTime day;
    QString label; // the day as the store labels days ("Tomorrow", "Monday")
    // The planned reminders found among `items`; entries naming none are left out.
    QList<RItem> items;

    static QList<PlanGroup> of(const QList<PlanEntry>& plan, const QList<RItem>& items, const QDateTime& now);
};

} // namespace kestrin
