// The factor a search hit's score is multiplied by for how recently its note
// changed: 1.25 for a note changed now, its extra halving every 180 days. A
// change dated "in the future" counts as now. The search window and the
// tool's local search rank by it alike.
#pragma once

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kestrin {

inline double recencyBoost(const QDateTime& modified, const QDateTime& now)
{
    const double seconds = std::max<double>(0, double(modified.msecsTo(now)) / 1000.0);
    return 1.0 + 0.25 * std::exp2(-(seconds / 86400.0) / 180.0);
}

} // namespace kestrin
