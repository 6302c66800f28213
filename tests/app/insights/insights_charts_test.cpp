// What the Insights cards draw from a set of statistics: subtitles, the heat
// cells' strength, hour labels, axis values, the donut's sectors, the tiles,
// the card's message and the screen's columns.
#include "text/LocaleEnv.h"
#include "app/insights/InsightsCharts.h"
#include "app/insights/InsightsScreenModel.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// ICU writes a narrow no-break space before AM and PM.
QString spaced(QString s) { return s.replace(QChar(0x202F), u' '); }

// Fills in the month counts and leaves everything else at its default. The dates stay null because
// the average and the subtitle are worked out from the counts alone.
InsightStats withMonths(const QList<std::int64_t>& counts)
{
    InsightStats s;
    for (const std::int64_t c : counts)
        s.months.append({QDateTime(), c});
    return s;
}

TEST(InsightsCharts, NotesWrittenAverage)
{
    // Six 6s and six 7s make 78, and 78 / 12 is 6.5. The average keeps the fraction, while the
    // subtitle rounds it up to 7; rounding halves to the even number would give 6.
    const InsightStats s = withMonths({6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7}); // 78 notes
    EXPECT_DOUBLE_EQ(InsightsCharts::monthlyAverage(s), 6.5);
    EXPECT_EQ(InsightsCharts::notesWrittenSubtitle(s), "The last 12 months · 7 a month on average");
    const InsightStats none = withMonths(QList<std::int64_t>(12, 0));
    EXPECT_EQ(InsightsCharts::notesWrittenSubtitle(none), "The last 12 months · 0 a month on average");
    // With no months at all the average has to be 0, not the NaN that 0 / 0 would give.
    EXPECT_DOUBLE_EQ(InsightsCharts::monthlyAverage(InsightStats{}), 0);

    InsightStats big;
    big.folders = 1234;
    // The subtitle adds up the weeks, 1000 + 234 = 1234. Its "8 weeks" is fixed wording, as only
    // two weeks are given here. Neither subtitle puts a separator in the thousands.
    big.donePerWeek = {{QDateTime(), 1000}, {QDateTime(), 234}};
    EXPECT_EQ(InsightsCharts::foldersSubtitle(big), "1234 folders");
    EXPECT_EQ(InsightsCharts::completedSubtitle(big), "1234 in the last 8 weeks");
    EXPECT_EQ(InsightsCharts::completedSubtitle(InsightStats{}), "0 in the last 8 weeks");
}

TEST(InsightsCharts, HeatCellStrength)
{
    // Statistics computed from no notes still hold their heat cells, which is why cells 30 and 40
    // can be set by index below. The scale is the largest count but at least 1, so dividing by it
    // is defined even when every cell is empty.
    InsightStats s = InsightStats::compute({}, QDateTime::currentDateTime());
    EXPECT_EQ(InsightsCharts::heatScale(s), 1);
    s.heat[30].count = 1;
    EXPECT_EQ(InsightsCharts::heatScale(s), 1);
    s.heat[40].count = 4;
    EXPECT_EQ(InsightsCharts::heatScale(s), 4);
    // A cell with notes follows 0.15 + 0.85 * count / scale * progress: 1 of 4 at full progress
    // gives 0.15 + 0.2125 = 0.3625, and so does 2 of 4 at half progress. An empty cell stays at
    // 0.05 throughout.
    const struct {
        std::int64_t count, scale;
        double progress, opacity;
    } cases[] = {
        {4, 4, 1, 1.0},  {1, 4, 1, 0.3625}, {0, 4, 1, 0.05},     {0, 4, 0, 0.05},
        {4, 4, 0, 0.15}, {1, 1, 1, 1.0},    {2, 4, 0.5, 0.3625},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(InsightsCharts::heatOpacity(c.count, c.scale, c.progress), c.opacity, 1e-9)
            << c.count << "/" << c.scale << " at " << c.progress;
}

TEST(InsightsCharts, HourLabelsAndWeekdays)
{
    // 0 and 24 are both midnight, so an axis can be labelled at both ends of the day. NaN gives an
    // empty label.
    const struct {
        double value;
        const char* label;
    } cases[] = {{0, "12a"}, {6, "6a"}, {12, "12p"}, {18, "6p"}, {24, "12a"}, {11, "11a"}, {13, "1p"}, {NAN, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(InsightsCharts::hourLabel(c.value), c.label) << c.value;
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    EXPECT_EQ(InsightsCharts::shortWeekdays(), (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
}

TEST(InsightsCharts, WritingTimesSubtitle)
{
    // The time zone matters as well as the language: the last case needs a place whose clocks go
    // forward on 8 March 2026.
    test::LocaleEnv env("en_US.UTF-8", "America/New_York");
    const QDateTime now(QDate(2026, 12, 9), QTime(15, 0));
    InsightStats s = InsightStats::compute({}, now);
    EXPECT_EQ(spaced(InsightsCharts::writingTimesSubtitle(s, now)), "Most often on Mondays around 9:00 AM");
    // Weekdays count from 1 for Sunday, so 3 is Tuesday. Hours run on the 24-hour clock, so 21 is
    // 9 PM.
    s.busiestWeekday = 3;
    s.busiestHour = 21;
    EXPECT_EQ(spaced(InsightsCharts::writingTimesSubtitle(s, now)), "Most often on Tuesdays around 9:00 PM");
    // 2:00 does not exist on the morning clocks go forward: the next time that does.
    s.busiestHour = 2;
    // The hour is placed on the date of the time passed in, so this case only works with a now on
    // the day of the change.
    EXPECT_EQ(spaced(InsightsCharts::writingTimesSubtitle(s, QDateTime(QDate(2026, 3, 8), QTime(12, 0)))),
              "Most often on Tuesdays around 3:00 AM");
}

TEST(InsightsCharts, AxisValuesAreRoundSteps)
{
    // The axis ends at the first step that reaches the largest value: 7 goes in steps of 2 up to
    // 8, and 123 in steps of 50 up to 150. A value already on a step, such as 40, gets no further
    // one, and 0 leaves a single value.
    const struct {
        double largest;
        QList<double> values;
    } cases[] = {
        {0, {0}},
        {1, {0, 1}},
        {3, {0, 1, 2, 3}},
        {7, {0, 2, 4, 6, 8}},
        {6.5, {0, 2, 4, 6, 8}},
        {40, {0, 10, 20, 30, 40}},
        {123, {0, 50, 100, 150}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsightsCharts::axisValues(c.largest), c.values) << c.largest;
}

TEST(InsightsCharts, DonutOpensFromOneRing)
{
    // The counts add up to 8, so the full sweeps are 3/8, 1/8 and 4/8 of 360 degrees: 135, 45 and
    // 180. Each sector is a start and a sweep. At progress 0 the first takes the whole ring and
    // the others wait at 360 with no sweep.
    const QList<InsightStats::Slice> rows{{"a", 3}, {"b", 1}, {"Other", 4}};
    using Sectors = QList<InsightsCharts::Sector>;
    EXPECT_EQ(InsightsCharts::donutSectors(rows, 0), (Sectors{{0, 360}, {360, 0}, {360, 0}}));
    EXPECT_EQ(InsightsCharts::donutSectors(rows, 1), (Sectors{{0, 135}, {135, 45}, {180, 180}}));
    EXPECT_TRUE(InsightsCharts::donutSectors({}, 1).isEmpty());
}

TEST(InsightsCharts, SmoothPathThroughEveryPoint)
{
    const QString line = InsightsCharts::smoothPath({{0, 10}, {10, 0}, {20, 10}});
    EXPECT_TRUE(line.startsWith("M 0.00 10.00 C ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(" 20.00 10.00")) << line.toStdString();
    // One curve joins each pair of neighbours, so three points need two.
    EXPECT_EQ(line.count(" C "), 2);
    // The second argument is a baseline: the path drops to y 50 under the last point, runs back
    // under the first and closes, giving a shape to fill.
    const QString area = InsightsCharts::smoothPath({{0, 10}, {10, 0}}, 50.0);
    EXPECT_TRUE(area.endsWith("L 10.00 50.00 L 0.00 50.00 Z")) << area.toStdString();
    EXPECT_TRUE(InsightsCharts::smoothPath({}).isEmpty());
}

TEST(InsightsScreenLayout, ColumnsFromTheWidth)
{
    // The pairs sit on either side of each limit, 1048 for three columns and 728 for two. NaN
    // falls back to one column.
    const struct {
        double available;
        int columns;
    } cases[] = {{1248, 3}, {1048, 3}, {1047.5, 2}, {1000, 2}, {728, 2}, {727, 1}, {300, 1}, {NAN, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(InsightsScreenModel::columns(c.available), c.columns) << c.available;
    // The content gives up 48 of the width and is capped at 1200: 1000 leaves 952, while 2000
    // would leave 1952.
    EXPECT_DOUBLE_EQ(InsightsScreenModel::contentWidth(1000), 952);
    EXPECT_DOUBLE_EQ(InsightsScreenModel::contentWidth(2000), 1200);
    // Columns are at least 280 wide with gaps of 14: three need 3 * 280 + 2 * 14 = 868, two need
    // 574. There is one column however narrow the space.
    EXPECT_EQ(InsightsScreenModel::insightColumns(868), 3);
    EXPECT_EQ(InsightsScreenModel::insightColumns(867), 2);
    EXPECT_EQ(InsightsScreenModel::insightColumns(574), 2);
    EXPECT_EQ(InsightsScreenModel::insightColumns(573), 1);
    EXPECT_EQ(InsightsScreenModel::insightColumns(100), 1);
}

TEST(InsightsTiles, SubtitlesOfTheFourTiles)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    // Pages are whole multiples of 250 words, so 249 is still 0. Only a streak of exactly 1 reads
    // "day", and any overdue reminder sets the alert. The year's count is grouped by the locale,
    // the overdue count is not.
    const struct {
        std::int64_t words, streak, overdue, thisYear;
        const char *pages, *days, *reminders, *notes;
        bool alert;
    } cases[] = {
        {249, 0, 0, 0, "about 0 pages", "days in a row", "none overdue", "0 written this year", false},
        {250, 1, 1234, 1234, "about 1 pages", "day", "1234 overdue", "1,234 written this year", true},
        {2500, 2, 0, 5, "about 10 pages", "days in a row", "none overdue", "5 written this year", false},
    };
    for (const auto& c : cases) {
        InsightStats s;
        s.words = c.words;
        s.streak = c.streak;
        s.overdue = c.overdue;
        s.thisYear = c.thisYear;
        const QVariantList tiles = InsightsScreenModel::tilesFor(s);
        // Stops here on a wrong size, since the checks below index the list directly.
        ASSERT_EQ(tiles.size(), 4);
        const auto subtitle = [&](int i) { return tiles[i].toMap().value("subtitle").toString(); };
        EXPECT_EQ(subtitle(0), c.notes);
        EXPECT_EQ(subtitle(1), c.pages);
        EXPECT_EQ(subtitle(2), c.days);
        EXPECT_EQ(subtitle(3), c.reminders);
        EXPECT_EQ(tiles[3].toMap().value("alert").toBool(), c.alert);
        EXPECT_EQ(tiles[1].toMap().value("value").toDouble(), double(c.words));
    }
    const QVariantMap first = InsightsScreenModel::tilesFor(InsightStats{})[0].toMap();
    EXPECT_EQ(first.value("title").toString(), "Notes");
    EXPECT_EQ(first.value("symbol").toString(), "note.text");
}

TEST(InsightsTiles, SkeletonText)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    // A count of zero or less drops the number from the sentence instead of showing it.
    EXPECT_EQ(InsightsScreenModel::skeletonTextFor(0), "Looking through your notes and reminders…");
    EXPECT_EQ(InsightsScreenModel::skeletonTextFor(-3), "Looking through your notes and reminders…");
    EXPECT_EQ(InsightsScreenModel::skeletonTextFor(1234), "Looking through your 1,234 notes and reminders…");
}

} // namespace
