// One placement of the week planner: an overdue reminder and the start of the
// planning day it goes to.
#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin {

struct PlanEntry {
    QString id;
    QDateTime day;

    friend bool operator==(const PlanEntry& a, const PlanEntry& b) = default;
};

} // namespace kestrin
