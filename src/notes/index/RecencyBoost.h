// How recently a note changed, as search ranking weighs it. Every caller that
// lets recency move a search hit (the search window, the tool's local search,
// the ranker) reads it here, so they can't disagree.
//
// Recency breaks near-ties; it never decides a search. A fused hit score
// moves by about 1/60 of itself for one place in either list (1/60 against
// 1/61 at the top), so the boost is held to that: a note changed now gains at
// most one list place over an old note, and no more. A larger boost (a
// quarter was tried) let a note edited this week jump ten places above the
// one both lists ranked first: "banana bread" put a shakshuka recipe above
// the banana bread note.
#pragma once

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace kestrin {

// 1 for a note changed now (or "in the future"), halving every 180 days.
inline double recencyWeight(const QDateTime& modified, const QDateTime& now)
{
    const double seconds = std::max<double>(0, double(modified.msecsTo(now)) / 1000.0);
    return std::exp2(-(seconds / 86400.0) / 180.0);
}

// The largest share a fused score gains for recency: one place at the top of
// a list (61/60).
inline constexpr double kRecencyBand = 1.0 / 60.0;

// The factor a fused search score is multiplied by: from 1 to 61/60.
inline double recencyBoost(const QDateTime& modified, const QDateTime& now)
{
    return 1.0 + kRecencyBand * recencyWeight(modified, now);
}

} // namespace kestrin
