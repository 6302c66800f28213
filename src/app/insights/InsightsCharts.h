// What the Insights chart cards draw, worked out from one set of statistics:
// subtitles, axis values and labels, the heat cells' opacity, the donut's
// sectors and the smooth curve of the completions chart. Pure functions; the
// views only place what these return. `progress` runs from 0 (every mark at
// its resting value, before the screen's entrance) to 1 (the real values).
#pragma once

#include "insights/InsightStats.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::InsightsCharts {

// Notes written: the average per month, and A, rounded half away from zero.
double monthlyAverage(const InsightStats& stats);
QString notesWrittenSubtitle(const InsightStats& stats);
// Where your notes live.
QString foldersSubtitle(const InsightStats& stats);
// Reminders completed: C, the completions of the eight weeks.
std::int64_t completedTotal(const InsightStats& stats);
QString completedSubtitle(const InsightStats& stats);

// When you write: the largest cell count, at least 1 (M).
std::int64_t heatScale(const InsightStats& stats);
// 0.05 for an empty cell, else 0.15 growing to 0.15 + 0.85 × count ÷ M.
double heatOpacity(std::int64_t count, std::int64_t scale, double progress);
// "12a", "6a", "12p", "6p" for the hour axis values 0, 6, 12, 18 and 24.
QString hourLabel(double value);
// "Most often on Tuesdays around 9:00 PM": the busiest weekday's full name
// and the busiest hour on `now`'s day, in the user's locale.
QString writingTimesSubtitle(const InsightStats& stats, const QDateTime& now);
// The short weekday names, Sunday first.
QStringList shortWeekdays();

// The values an axis marks for counts up to `largest`: 0 and a few round
// steps, the last at or above it.
QList<double> axisValues(double largest);

// The donut: each folder row's start angle and sweep in degrees, clockwise
// from the top. At rest the first row is one full ring.
struct Sector {
    double start = 0;
    double sweep = 0;
    friend bool operator==(const Sector&, const Sector&) = default;
};
QList<Sector> donutSectors(const QList<InsightStats::Slice>& rows, double progress);

// A smooth curve through the points (a Catmull-Rom spline written as cubic
// Bézier segments) in SVG path syntax; `baseline` closes it into an area
// down to that y.
QString smoothPath(const QList<QPointF>& points, std::optional<double> baseline = std::nullopt);

} // namespace kestrin::InsightsCharts
