// The numbers and shapes behind the Insights chart cards.
#include "app/insights/InsightsCharts.h"

#include "text/Dates.h"
#include "reminders/ReminderCalendar.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace kestrin::InsightsCharts {

namespace {

// Works out the texts, axis values, angles and path strings of the charts from the statistics
// passed in, and keeps no state between calls. Sums and scales are computed by their own
// functions, and the subtitles format them. Weekday numbers run from 1, Sunday, to 7 and become
// names by formatting a date from a known week.
QString plain(std::int64_t n) { return QString::number(n); }

// QString::number writes a decimal point whatever the locale, as SVG path data needs.
QString number(double v) { return QString::number(v, 'f', 2); }

// 2023-01-01 was a Sunday.
QDate dayOfWeekday(int weekday) { return QDate(2023, 1, 1).addDays(std::clamp(weekday, 1, 7) - 1); }

} // namespace

double monthlyAverage(const InsightStats& stats)
{
    std::int64_t sum = 0;
    for (const InsightStats::Month& m : stats.months)
        sum += m.count;
    // The divisor is at least 1, so an empty month list gives 0 and not 0 ÷ 0.
    return double(sum) / double(std::max<qsizetype>(stats.months.size(), 1));
}

QString notesWrittenSubtitle(const InsightStats& stats)
{
    return QStringLiteral("The last 12 months · ") + plain(std::int64_t(std::round(monthlyAverage(stats))))
           + QStringLiteral(" a month on average");
}

QString foldersSubtitle(const InsightStats& stats) { return plain(stats.folders) + QStringLiteral(" folders"); }

std::int64_t completedTotal(const InsightStats& stats)
{
    std::int64_t sum = 0;
    for (const InsightStats::Day& d : stats.donePerWeek)
        sum += d.count;
    return sum;
}

QString completedSubtitle(const InsightStats& stats)
{
    return plain(completedTotal(stats)) + QStringLiteral(" in the last 8 weeks");
}

std::int64_t heatScale(const InsightStats& stats)
{
    std::int64_t most = 0;
    for (const InsightStats::Cell& c : stats.heat)
        most = std::max(most, c.count);
    return most < 2 ? 1 : most;
}

double heatOpacity(std::int64_t count, std::int64_t scale, double progress)
{
    if (count <= 0)
        return 0.05;
    // With a count of 3 and a scale of 6 the share is 0.425, so the opacity grows from 0.15 to
    // 0.575.
    const double share = 0.85 * double(count) / double(std::max<std::int64_t>(scale, 1));
    return 0.15 + share * std::clamp(progress, 0.0, 1.0);
}

QString hourLabel(double value)
{
    // Converting an infinity or NaN to int is undefined, so these return before the cast.
    if (!std::isfinite(value))
        return {};
    const int h = int(value);
    // Both ends of the axis, 0 and 24, are midnight; 18 falls through to the last line and gives
    // "6p".
    if (h % 24 == 0)
        return QStringLiteral("12a");
    if (h < 12)
        return QString::number(h) + u'a';
    if (h == 12)
        return QStringLiteral("12p");
    return QString::number(h - 12) + u'p';
}

QString writingTimesSubtitle(const InsightStats& stats, const QDateTime& now)
{
    const int weekday = int(std::max<std::int64_t>(stats.busiestWeekday, 1));
    const QString day = text::formatSkeleton(QDateTime(dayOfWeekday(weekday), QTime(12, 0)), QStringLiteral("EEEE"));
    // QTime takes hours 0 to 23 only, so the hour is clamped to keep the time valid.
    const QDateTime at = ReminderCalendar::wallTime(now.toLocalTime().date(),
                                                    QTime(int(std::clamp<std::int64_t>(stats.busiestHour, 0, 23)), 0));
    return QStringLiteral("Most often on ") + day + QStringLiteral("s around ")
           + text::formatDate(at, text::DateStyle::None, text::DateStyle::Short);
}

QStringList shortWeekdays()
{
    QStringList names;
    for (int w = 1; w <= 7; ++w)
        names.append(text::formatSkeleton(QDateTime(dayOfWeekday(w), QTime(12, 0)), QStringLiteral("EEE")));
    return names;
}

QList<double> axisValues(double largest)
{
    // Written as a negation so that NaN is caught along with zero and negative values, before the
    // logarithm.
    if (!(largest > 0))
        return {0};
    // Aims at about four steps, each rounded up to 1, 2, 5 or 10 times a power of ten. For 23, raw
    // is 5.75 and the step becomes 10, which marks 0, 10, 20 and 30.
    const double raw = largest / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
    step = std::max(step, 1.0); // counts are whole numbers
    QList<double> values;
    for (double v = 0; v < largest + step; v += step) {
        values.append(v);
        if (v >= largest)
            break;
    }
    return values;
}

QList<Sector> donutSectors(const QList<InsightStats::Slice>& rows, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    QList<double> values;
    double total = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The first row grows from 1 and the others from 0, so at progress 0 the first fills the
        // ring. Counts 6 and 2 at progress 0.5 become 3.5 and 1, which sweep 280 and 80 degrees.
        const double rest = i == 0 ? 1 : 0;
        values.append(rest + (double(rows[i].count) - rest) * p);
        total += values.back();
    }
    QList<Sector> sectors;
    double start = 0;
    for (const double v : values) {
        const double sweep = total > 0 ? 360.0 * v / total : 0;
        sectors.append(Sector{start, sweep});
        start += sweep;
    }
    return sectors;
}

QString smoothPath(const QList<QPointF>& points, std::optional<double> baseline)
{
    if (points.isEmpty())
        return {};
    QString path = QStringLiteral("M %1 %2").arg(number(points[0].x()), number(points[0].y()));
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        // At either end the missing neighbour is replaced by the end point itself. For just (0,0)
        // and (6,0) the control points are (1,0) and (5,0).
        const QPointF p0 = points[std::max<qsizetype>(i - 1, 0)];
        const QPointF p1 = points[i];
        const QPointF p2 = points[i + 1];
        const QPointF p3 = points[std::min<qsizetype>(i + 2, points.size() - 1)];
        const QPointF c1 = p1 + (p2 - p0) / 6.0;
        const QPointF c2 = p2 - (p3 - p1) / 6.0;
        path +=
            QStringLiteral(" C %1 %2 %3 %4 %5 %6")
                .arg(number(c1.x()), number(c1.y()), number(c2.x()), number(c2.y()), number(p2.x()), number(p2.y()));
    }
    if (baseline) {
        // From the last point straight to the baseline, along it to below the first point, then
        // closed.
        path += QStringLiteral(" L %1 %2 L %3 %4 Z")
                    .arg(number(points.back().x()), number(*baseline), number(points.front().x()), number(*baseline));
    }
    return path;
}

} // namespace kestrin::InsightsCharts
