// Insight statistics over small fixed libraries, in pinned time zones and
// locales: counts, the month and weekday × hour rows, the busiest slot, the
// biggest folders, the streak, and the reminder numbers.
#include "text/LocaleEnv.h"
#include "insights/InsightStats.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Wednesday 9 December 2026, 15:00 local.
const QDate kToday(2026, 12, 9);

// The moment is built in the process's local time zone, so the same arguments give another instant
// under another zone. Each test therefore creates its LocaleEnv before it calls this.
QDateTime local(const QDate& day, int hour, int minute = 0) { return QDateTime(day, QTime(hour, minute)); }

// Each call takes a new id from a counter shared by the whole run, so two notes with equal fields
// still differ by id. Without a valid modified time the created time is used for both, which keeps
// such a note active on a single day for the streak.
Note note(const QString& folder, const QDateTime& created, const QDateTime& modified = {}, const QString& body = {})
{
    static int next = 0;
    return Note{
        QString::number(++next), "Title", body, folder, "", created, modified.isValid() ? modified : created, {}};
}

// The grid is read row by row, weekday 1 (Sunday) first and 24 hours to a row. Sunday 23:00 is
// index 23 and Saturday 23:00 is index 6 * 24 + 23 = 167. Nothing checks the range, so weekday
// must be 1 to 7 and hour 0 to 23.
std::int64_t cell(const InsightStats& s, int weekday, int hour) { return s.heat[(weekday - 1) * 24 + hour].count; }

// An empty library still gets its full month and hour rows, all zero, so a reader of the rows
// needs no special case for it.
TEST(InsightStatsCompute, NoNotes)
{
    test::LocaleEnv env("en_US.UTF-8", "America/New_York");
    const InsightStats s = InsightStats::compute({}, local(kToday, 15));
    EXPECT_EQ(s.notes + s.words + s.links + s.folders + s.thisYear + s.lastYear + s.streak, 0);
    ASSERT_EQ(s.months.size(), 12);
    // The twelve rows run oldest first and end with the month of now, here January to December
    // 2026.
    EXPECT_EQ(s.months.front().start, local(QDate(2026, 1, 1), 0));
    EXPECT_EQ(s.months.back().start, local(QDate(2026, 12, 1), 0));
    // 7 weekdays * 24 hours. The assertion ends the test on a wrong size, so that the index 167
    // below can't run past the end.
    ASSERT_EQ(s.heat.size(), 168);
    // An id is weekday * 100 + hour: Sunday 0:00 gives 100 and Saturday 23:00 gives 723. Ids
    // therefore have gaps between days and are not indexes into the grid.
    EXPECT_EQ(s.heat[0].id(), 100);
    EXPECT_EQ(s.heat[167].id(), 723);
    for (const auto& c : s.heat)
        EXPECT_EQ(c.count, 0);
    for (const auto& m : s.months)
        EXPECT_EQ(m.count, 0);
    EXPECT_TRUE(s.topFolders.isEmpty());
    // With no notes there is no busiest slot, and Monday 9:00 stands in for it.
    EXPECT_EQ(s.busiestWeekday, 2);
    EXPECT_EQ(s.busiestHour, 9);
    // The reminder fields wait for addReminders.
    EXPECT_EQ(s.openReminders, 0);
    EXPECT_TRUE(s.dueNext.isEmpty());
    EXPECT_TRUE(s.donePerWeek.isEmpty());
}

TEST(InsightStatsCompute, WordsAndLinks)
{
    const struct {
        QString body;
        std::int64_t words;
        std::int64_t links;
    } cases[] = {
        {"a http://x https://y HTTP://z", 4, 2},
        {"http://a.example/https://b.example", 1, 1},
        {"  two\n\nlines\t\u2003and\u00a0spaces\r\n", 4, 0},
        {"", 0, 0},
        {"see https://x.example, then http://y.example.", 4, 2},
        {"https:// alone", 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InsightStats::wordCount(c.body), c.words) << c.body.toStdString();
        EXPECT_EQ(InsightStats::linkCount(c.body), c.links) << c.body.toStdString();
    }
}

// Sunday 23:30 is weekday 1, hour 23 in the note's own zone: Tokyo's
// Sunday evening is still Sunday morning in UTC.
TEST(InsightStatsCompute, HeatKeysAreLocalWeekdayAndHour)
{
    test::LocaleEnv env("en_US.UTF-8", "Asia/Tokyo");
    // 23:30 in Tokyo is 14:30 UTC, so a key taken from the UTC time would be 114 and not 123.
    const QDateTime sunday = local(QDate(2026, 12, 6), 23, 30);
    EXPECT_EQ(InsightStats::heatKey(sunday), 123);
    // Five past midnight catches a wrong day as well as a wrong hour: in UTC this is still Friday
    // 15:05, which would give 615.
    EXPECT_EQ(InsightStats::heatKey(local(QDate(2026, 12, 5), 0, 5)), 700); // Saturday
    const InsightStats s = InsightStats::compute({note("A", sunday)}, local(kToday, 15));
    EXPECT_EQ(cell(s, 1, 23), 1);
    EXPECT_EQ(s.busiestWeekday, 1);
    EXPECT_EQ(s.busiestHour, 23);
}

// With equal counts the smaller weekday * 100 + hour wins. Sunday 22:00 is 122 and Monday 9:00 is
// 209, so Sunday wins in either order of the notes; a second Monday note outweighs the tie rule.
// On one Saturday, 704 goes before 705.
TEST(InsightStatsCompute, BusiestSlotTiesGoToTheSmallerKey)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDateTime monday9 = local(QDate(2026, 12, 7), 9, 10);
    const QDateTime sunday22 = local(QDate(2026, 12, 6), 22, 40);
    const struct {
        QList<QDateTime> created;
        int weekday;
        int hour;
    } cases[] = {
        {{monday9, sunday22}, 1, 22},
        {{sunday22, monday9}, 1, 22},
        {{monday9, monday9, sunday22}, 2, 9},
        {{local(QDate(2026, 12, 12), 5), local(QDate(2026, 12, 12), 4)}, 7, 4},
    };
    for (const auto& c : cases) {
        QList<Note> notes;
        for (const QDateTime& d : c.created)
            notes.append(note("A", d));
        const InsightStats s = InsightStats::compute(notes, local(kToday, 15));
        EXPECT_EQ(s.busiestWeekday, c.weekday);
        EXPECT_EQ(s.busiestHour, c.hour);
    }
}

TEST(InsightStatsCompute, BiggestFoldersThenOther)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDateTime when = local(QDate(2026, 11, 2), 10);
    // Folder sizes fall with the position in the list: of n names the first gets n notes and the
    // last gets one. Seven names give 7, 6, 5, 4, 3, 2, 1, so no two folders tie and the expected
    // order is fixed.
    auto library = [&](const QStringList& names) {
        QList<Note> notes;
        for (qsizetype i = 0; i < names.size(); ++i)
            for (qsizetype k = 0; k < names.size() - i; ++k) // the first the biggest
                notes.append(note(names[i], when));
        return notes;
    };
    using Rows = QList<InsightStats::Slice>;

    // Five folders keep their names, and the notes of the others are added up: b with 2 and a with
    // 1 make "Other" 3.
    const InsightStats seven = InsightStats::compute(library({"g", "f", "e", "d", "c", "b", "a"}), when);
    EXPECT_EQ(seven.folders, 7);
    EXPECT_EQ(seven.topFolders, (Rows{{"g", 7}, {"f", 6}, {"e", 5}, {"d", 4}, {"c", 3}, {"Other", 3}}));

    // Exactly five folders leave nothing to add up, so there is no "Other" row and the smallest
    // folder is the last one.
    const InsightStats five = InsightStats::compute(library({"e", "d", "c", "b", "a"}), when);
    EXPECT_EQ(five.topFolders.size(), 5);
    EXPECT_EQ(five.topFolders.back(), (InsightStats::Slice{"a", 1}));

    // A folder called "Other" keeps its own row beside the rest.
    const InsightStats named = InsightStats::compute(library({"Other", "f", "e", "d", "c", "b"}), when);
    // The real folder ranks first with its 6 notes, while the last row holds the single note of b.
    // Two rows can thus share a name, so the name can't serve as a unique key.
    EXPECT_EQ(named.topFolders.front(), (InsightStats::Slice{"Other", 6}));
    EXPECT_EQ(named.topFolders.back(), (InsightStats::Slice{"Other", 1}));

    // Names are compared exactly; the empty name is a folder too.
    const InsightStats exact = InsightStats::compute({note("Work", when), note("work", when), note("", when)}, when);
    EXPECT_EQ(exact.folders, 3);
}

TEST(InsightStatsCompute, YearsAndMonthsFollowTheCalendar)
{
    test::LocaleEnv env("en_US.UTF-8", "America/New_York");
    const QDateTime now = local(kToday, 15);
    const QList<Note> notes{
        note("A", local(QDate(2026, 1, 1), 0, 30)),    // first row
        note("A", local(QDate(2025, 12, 31), 23, 59)), // last year, before the window
        note("A", local(QDate(2026, 12, 9), 8)),       // today
        note("A", local(QDate(2027, 1, 3), 8)),        // next month: no row
        note("A", local(QDate(2024, 6, 1), 8)),        // neither year
    };
    const InsightStats s = InsightStats::compute(notes, now);
    EXPECT_EQ(s.notes, 5);
    // The notes of 1 January and 9 December 2026 count. The one of January 2027 lies after now and
    // in another year.
    EXPECT_EQ(s.thisYear, 2);
    EXPECT_EQ(s.lastYear, 1);
    EXPECT_EQ(s.months.front().count, 1);
    EXPECT_EQ(s.months.back().count, 1);
    std::int64_t inRows = 0;
    for (const auto& m : s.months)
        inRows += m.count;
    // Just the January and December notes of 2026 fall into the twelve months; the sum proves that
    // the other three were not put into a neighbouring row.
    EXPECT_EQ(inRows, 2);
    EXPECT_EQ(cell(s, 1, 8), 1) << "the note of next month is in the grid";

    // On New Year's Day this year holds only today's notes.
    const InsightStats newYear = InsightStats::compute(notes, local(QDate(2027, 1, 1), 0, 10));
    // The note of 3 January counts for 2027 although it is two days later than now.
    EXPECT_EQ(newYear.thisYear, 1);
    EXPECT_EQ(newYear.lastYear, 2);
    // The window moves with now and crosses the year: February 2026 to January 2027.
    EXPECT_EQ(newYear.months.back().start, local(QDate(2027, 1, 1), 0));
    EXPECT_EQ(newYear.months.front().start, local(QDate(2026, 2, 1), 0));
}

TEST(InsightStatsCompute, StreakCountsCreatedOrModifiedDays)
{
    test::LocaleEnv env("en_US.UTF-8", "Europe/Berlin");
    const QDateTime now = local(kToday, 15);
    // Days are stepped on the calendar date and the hour is set afterwards, so each note falls at
    // 11:00 local time, far from midnight.
    const auto daysAgo = [](int n) { return local(kToday.addDays(-n), 11); };
    const QDateTime longAgo = local(QDate(2020, 1, 1), 11);
    // The streak runs back from today, or from yesterday when today has no note yet, and ends at
    // the first day without one. In the third case one note covers two days, created three days
    // ago and modified two days ago, so days 0 to 3 give 4. A latest note two days old gives 0.
    const struct {
        const char* what;
        QList<Note> notes;
        std::int64_t streak;
    } cases[] = {
        {"yesterday and the day before, none today", {note("A", daysAgo(1)), note("A", daysAgo(2))}, 2},
        {"today only", {note("A", daysAgo(0)), note("A", daysAgo(2))}, 1},
        {"today through three days ago",
         {note("A", daysAgo(0)), note("A", daysAgo(1)), note("A", daysAgo(3), daysAgo(2))},
         4},
        {"only modified yesterday", {note("A", longAgo, daysAgo(1))}, 1},
        {"the day before yesterday only", {note("A", daysAgo(2))}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsightStats::compute(c.notes, now).streak, c.streak) << c.what;
}

RItem due(const QString& id, std::optional<QDateTime> when)
{
    RItem r;
    r.id = id;
    r.title = id;
    r.due = when;
    return r;
}

TEST(InsightStatsReminders, OpenOverdueAndDueNext)
{
    test::LocaleEnv env("en_US.UTF-8", "America/New_York");
    const QDateTime now = local(kToday, 15);
    InsightStats s = InsightStats::compute({}, now);
    // The times lie on both sides of each limit: earlier today against yesterday for overdue, and
    // day 13 against day 14 for the rows.
    s.addReminders({due("yesterday", local(kToday.addDays(-1), 9)), due("today8", local(kToday, 8)),
                    due("todayAllDay", kToday.startOfDay()), due("none", std::nullopt),
                    due("in13", local(kToday.addDays(13), 20)), due("in14", local(kToday.addDays(14), 9))},
                   {}, now);
    // Every reminder passed in counts as open, with or without a due date.
    EXPECT_EQ(s.openReminders, 6);
    // Overdue goes by the day: the one due at 8:00 today is seven hours past and still doesn't
    // count.
    EXPECT_EQ(s.overdue, 1);
    ASSERT_EQ(s.dueNext.size(), 14);
    EXPECT_EQ(s.dueNext[0], (InsightStats::Day{kToday.startOfDay(), 2}));
    EXPECT_EQ(s.dueNext[13], (InsightStats::Day{kToday.addDays(13).startOfDay(), 1}));
    std::int64_t rows = 0;
    for (const auto& d : s.dueNext)
        rows += d.count;
    // Two today and one on day 13. Yesterday, day 14 and the undated reminder have no row.
    EXPECT_EQ(rows, 3);
    // Untouched note fields.
    EXPECT_EQ(s.heat.size(), 168);
}

TEST(InsightStatsReminders, CompletedPerWeekFromTheLocaleFirstWeekday)
{
    // The American week starts on Sunday and the German one on Monday, so the same Wednesday
    // belongs to weeks with different first days.
    const struct {
        const char* lang;
        QDate currentWeek; // the first day of the week that holds Wednesday 9 December
    } cases[] = {{"en_US.UTF-8", QDate(2026, 12, 6)}, {"de_DE.UTF-8", QDate(2026, 12, 7)}};
    for (const auto& c : cases) {
        test::LocaleEnv env(c.lang, "UTC");
        const QDateTime now = local(kToday, 15);
        // Seven weeks back from the current week makes eight rows: 18 October for en_US and 19
        // October for de_DE.
        const QDate oldest = c.currentWeek.addDays(-49);
        const QList<QDateTime> completed{
            local(c.currentWeek, 0),              // current week, its first moment
            local(kToday, 9),                     // current week
            local(c.currentWeek.addDays(-1), 23), // the week before
            local(oldest, 0),                     // the oldest row
            local(oldest.addDays(-1), 12),        // before the rows: ignored
        };
        // The reminder numbers need no earlier compute call; default-constructed statistics will
        // do.
        InsightStats s;
        s.addReminders({}, completed, now);
        ASSERT_EQ(s.donePerWeek.size(), 8) << c.lang;
        EXPECT_EQ(s.donePerWeek.back(), (InsightStats::Day{c.currentWeek.startOfDay(), 2})) << c.lang;
        // The last hour before the current week belongs to row 6, the row just before the last.
        EXPECT_EQ(s.donePerWeek[6].count, 1) << c.lang;
        EXPECT_EQ(s.donePerWeek.front(), (InsightStats::Day{oldest.startOfDay(), 1})) << c.lang;
    }
}

TEST(InsightStatsReminders, NothingGivesZeroRows)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    InsightStats s;
    // After this call the rows exist even with nothing to count, unlike after compute alone, which
    // leaves them empty.
    s.addReminders({}, {}, local(kToday, 15));
    EXPECT_EQ(s.openReminders, 0);
    EXPECT_EQ(s.overdue, 0);
    ASSERT_EQ(s.dueNext.size(), 14);
    ASSERT_EQ(s.donePerWeek.size(), 8);
    for (const auto& d : s.dueNext + s.donePerWeek)
        EXPECT_EQ(d.count, 0);
}

} // namespace
} // namespace kestrin
