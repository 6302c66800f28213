// The Reminders screen's window-free parts: day sections, the visible
// reminders and the counts line, the week strip, move targets, dropped ids,
// the plan preview and the date pick calendar, with the zone and locale
// pinned (a midnight daylight-saving change included).
#include "text/LocaleEnv.h"
#include "reminders/MonthGrid.h"
#include "reminders/MoveTarget.h"
#include "reminders/PlanGroup.h"
#include "reminders/ReminderCounts.h"
#include "reminders/ReminderDrop.h"
#include "reminders/ReminderSection.h"
#include "reminders/WeekDay.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Checks the functions that turn a list of reminders and a moment into what the Reminders screen
// shows. The tests build RItem values by hand, pass in a fixed moment where one is needed instead
// of reading the clock, and compare whole results, so order counts as much as content. Dates are
// made in local time, which is why a LocaleEnv comes before the first date-time in the tests that
// pin the zone. Several tests use a Santiago day that starts at 01:00, where counting in steps of
// 24 hours gives a different day from the calendar.
RItem item(const QString& id, const QString& title, std::optional<QDateTime> due, bool hasTime = false,
           const QString& list = "work")
{
    RItem r;
    r.id = id;
    r.title = title;
    r.due = std::move(due);
    // Reads r.due, not the parameter, which has already been moved from. Without a due date the
    // flag is forced to false, so no test item can claim a time of day while it has no day.
    r.hasTime = r.due && hasTime;
    r.listID = list;
    return r;
}

// Gives local time, so the same arguments mean another instant under another zone. Call it only
// once the wanted LocaleEnv exists.
QDateTime at(const QDate& day, int hour, int minute = 0) { return QDateTime(day, QTime(hour, minute)); }

// Holds just a section's title and ids, so a comparison ignores key, day and tint; those are
// checked separately.
struct Shown {
    QString title;
    QStringList ids;
    bool operator==(const Shown&) const = default;
};

// Keeps the order of sections and of the items within them, so a wrong sort fails as surely as a
// wrong grouping.
std::vector<Shown> shown(const QList<ReminderSection>& sections)
{
    std::vector<Shown> out;
    for (const ReminderSection& s : sections) {
        QStringList ids;
        for (const RItem& r : s.items)
            ids.append(r.id);
        out.push_back({s.title, ids});
    }
    return out;
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Shown. A mismatch then prints as "Today: midnight,morning".
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << s.title.toStdString() << ": " << s.ids.join(",").toStdString();
}

} // namespace

// Covers both edges of the named days: the sixth day at 23:59 still gets its weekday, while the
// seventh at 00:00 falls under Later.
TEST(DaySections, AWeekWithOverdueTodayTomorrowLaterAndUndated)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDate wed(2026, 12, 9);
    // At 15:00 the 08:00 reminder has already passed, yet it belongs to Today: overdue goes by the
    // day, not by the hour.
    const QDateTime now = at(wed, 15);
    // The items are out of order on purpose, so the expected lists can only come from sorting:
    // "old", a week back, has to move ahead of "late" from yesterday.
    const QList<RItem> items = {
        item("late", "Late last night", at(wed.addDays(-1), 23), true),
        item("old", "Old", wed.addDays(-7).startOfDay()),
        item("morning", "Morning", at(wed, 8), true),
        item("midnight", "Midnight", wed.startOfDay()),
        item("b-sat", "b at nine", at(wed.addDays(3), 9), true),
        item("a-sat", "a at nine", at(wed.addDays(3), 9), true),
        item("tue", "Sixth day", at(wed.addDays(6), 23, 59), true),
        item("later", "Seventh day", wed.addDays(7).startOfDay()),
        item("apple", "apple", std::nullopt),
        item("zebra", "Zebra", std::nullopt),
        item("tomorrow", "Tomorrow's", at(wed.addDays(1), 12), true),
    };
    const std::vector<Shown> want = {
        {"Overdue", {"old", "late"}},
        {"Today", {"midnight", "morning"}},
        {"Tomorrow", {"tomorrow"}},
        {"Saturday", {"a-sat", "b-sat"}}, // same moment: by title
        {"Tuesday", {"tue"}},
        {"Later", {"later"}},
        {"No Date", {"zebra", "apple"}}, // code points: "Z" before "a"
    };
    const QList<ReminderSection> sections = ReminderSection::build(items, now);
    EXPECT_EQ(shown(sections), want);
    ASSERT_EQ(sections.size(), 7);
    EXPECT_TRUE(sections[0].tinted);
    EXPECT_FALSE(sections[1].tinted);
    EXPECT_EQ(sections[0].key, "overdue");
    EXPECT_EQ(sections[5].key, "later");
    EXPECT_EQ(sections[6].key, "none");
    EXPECT_EQ(sections[1].day, wed.startOfDay());
    EXPECT_EQ(sections[3].day, wed.addDays(3).startOfDay());
    // Overdue and Later cover more than one possible day, so neither gives a drop a single date.
    // No Date takes drops although its day is empty, so an empty day must not be read as "no
    // drops".
    EXPECT_FALSE(sections[0].acceptsDrop());
    EXPECT_FALSE(sections[5].acceptsDrop());
    EXPECT_TRUE(sections[6].acceptsDrop());
    EXPECT_FALSE(sections[6].day);
    // A set collapses repeats, so the sizes match only if all seven keys differ.
    QSet<QString> keys;
    for (const ReminderSection& s : sections)
        keys.insert(s.key);
    EXPECT_EQ(keys.size(), sections.size());

    // Nothing visible: today alone, empty.
    EXPECT_EQ(shown(ReminderSection::build({}, now)), (std::vector<Shown>{{"Today", {}}}));
    // Hiding a list takes its reminders out of every section.
    QList<RItem> mixed = items;
    // Indexes 0, 2 and 3 are "late", "morning" and "midnight". That leaves "old" in Overdue and
    // nothing in Today.
    mixed[0].listID = "home";
    mixed[2].listID = "home";
    mixed[3].listID = "home";
    const QList<RItem> visible = ReminderSection::visibleOf(mixed, {"home"});
    EXPECT_EQ(visible.size(), items.size() - 3);
    // Today keeps its place at index 1 even when empty, unlike the other sections, which appear
    // only when they have items.
    const std::vector<Shown> hidden = shown(ReminderSection::build(visible, now));
    EXPECT_EQ(hidden[0], (Shown{"Overdue", {"old"}}));
    EXPECT_EQ(hidden[1], (Shown{"Today", {}}));
}

// From Saturday 00:00 to the next Saturday 00:00 is 167 hours here, not 168. Dividing by 24 would
// give 6 and put "sat2" under a weekday instead of Later.
TEST(DaySections, DaysFollowTheCalendarAcrossAMidnightClockChange)
{
    // Santiago's Sunday 6 September 2026 begins at 01:00.
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    const QDate sat(2026, 9, 5);
    const QDateTime now = at(sat, 22);
    const QDate sun(2026, 9, 6);
    const QList<RItem> items = {
        item("sun", "Sunday start", sun.startOfDay()),
        item("sat-night", "Saturday night", at(sat, 23, 30), true),
        item("fri", "Next Friday", at(sat.addDays(6), 23), true),
        item("sat2", "A week on", sat.addDays(7).startOfDay()),
    };
    const QList<ReminderSection> sections = ReminderSection::build(items, now);
    EXPECT_EQ(shown(sections),
              (std::vector<Shown>{
                  {"Today", {"sat-night"}}, {"Tomorrow", {"sun"}}, {"Friday", {"fri"}}, {"Later", {"sat2"}}}));
    // The section's day is the first moment that exists on Sunday, so code that compares it with a
    // plain 00:00 would never match.
    EXPECT_EQ(sections[1].day, sun.startOfDay());
    EXPECT_EQ(sections[1].day->time(), QTime(1, 0));
}

TEST(RemindersHeader, TheCountsLine)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDate wed(2026, 12, 9);
    const QDateTime now = at(wed, 15);
    struct Case {
        QList<RItem> items;
        const char* line;
    };
    // The overdue part is left out when it is zero, while today and open are always written. In
    // the last case "a" and "b" are today and "d" is overdue; "c" and "e" count only as open,
    // which makes five.
    const Case cases[] = {
        {{}, "0 today \u00b7 0 open"},
        {{item("a", "a", at(wed.addDays(-1), 9), true)}, "0 today \u00b7 1 overdue \u00b7 1 open"},
        // Earlier today is today, not overdue; no date is never overdue.
        {{item("a", "a", at(wed, 8), true), item("b", "b", at(wed, 23, 30), true), item("c", "c", std::nullopt),
          item("d", "d", wed.addDays(-3).startOfDay()), item("e", "e", at(wed.addDays(1), 0))},
         "2 today \u00b7 1 overdue \u00b7 5 open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderCounts::of(c.items, now).line(), c.line);
}

TEST(WeekStrip, SevenDaysFromTodayWithTheirLoads)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDate wed(2026, 12, 9);
    const QDateTime now = at(wed, 15);
    // Yesterday's and the undated reminder belong to no cell: of the 15 items built here only 13
    // are counted, one today and twelve on Saturday.
    QList<RItem> items = {item("y", "yesterday", at(wed.addDays(-1), 12), true),
                          item("late", "late today", at(wed, 23, 30), true), item("n", "undated", std::nullopt)};
    // One reminder for each hour from 00:00 to 11:00, so the first sits exactly on the day's
    // boundary and must still count for Saturday.
    for (int i = 0; i < 12; ++i)
        items.append(item(QString("sat%1").arg(i), "x", at(wed.addDays(3), i), true));
    const QList<WeekDay> days = WeekDay::strip(items, now);
    ASSERT_EQ(days.size(), 7);
    const char* names[] = {"Today", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"};
    const int counts[] = {1, 0, 0, 12, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(days[i].name, names[i]);
        EXPECT_EQ(days[i].count, counts[i]) << i;
        EXPECT_EQ(days[i].today, i == 0);
        EXPECT_EQ(days[i].day, wed.addDays(i).startOfDay());
        EXPECT_EQ(days[i].dayOfMonth, wed.addDays(i).day());
    }
    // The tooltip names its day differently from the cell: the cell says "Thu" where the tooltip
    // says "Tomorrow", and "Sat" becomes "Saturday".
    EXPECT_EQ(days[1].tooltip, "Drop reminders here to move them to Tomorrow");
    EXPECT_EQ(days[3].tooltip, "Drop reminders here to move them to Saturday");

    // Across a midnight clock change every cell is still one calendar day.
    test::LocaleEnv santiago("en_US.UTF-8", "America/Santiago");
    // The strip starts on Friday, so index 2 is the Sunday that begins at 01:00. Stepping 72 hours
    // from Friday 00:00 would reach Monday 01:00, which the check on index 3 would catch.
    const QList<WeekDay> around = WeekDay::strip({}, at(QDate(2026, 9, 4), 12));
    EXPECT_EQ(around[2].day, QDate(2026, 9, 6).startOfDay());
    EXPECT_EQ(around[2].dayOfMonth, 6);
    EXPECT_EQ(around[3].day, at(QDate(2026, 9, 7), 0));
}

TEST(MoveTargets, FollowTheWeekAndTheLocale)
{
    // The days are plain QDate values with no zone, so the table can be built before any LocaleEnv
    // exists.
    struct Case {
        const char* lang;
        QDate today;
        MoveTarget target;
        QDate want;
    };
    const QDate sat(2026, 12, 12), sun(2026, 12, 13), mon(2026, 12, 7), fri(2026, 12, 11);
    // On a Saturday or Sunday, thisWeekend is that same day; on other days it is the coming
    // Saturday. nextWeek never returns today, so Monday the 7th gives the 14th. Sunday the 13th
    // also gives the 14th in both locales, although a US week counted from Sunday would next begin
    // on the 20th.
    const Case cases[] = {
        {"en_US.UTF-8", mon, MoveTarget::today, mon},
        {"en_US.UTF-8", mon, MoveTarget::tomorrow, mon.addDays(1)},
        {"en_US.UTF-8", sat, MoveTarget::thisWeekend, sat},
        {"en_US.UTF-8", sun, MoveTarget::thisWeekend, sun},
        {"en_US.UTF-8", fri, MoveTarget::thisWeekend, sat},
        {"en_US.UTF-8", mon, MoveTarget::thisWeekend, sat},
        // Weeks start on Sunday in the US: "Next Week" is the next Monday.
        {"en_US.UTF-8", sun, MoveTarget::nextWeek, sun.addDays(1)},
        {"en_US.UTF-8", mon, MoveTarget::nextWeek, mon.addDays(7)},
        // And on Monday in Germany.
        {"de_DE.UTF-8", sun, MoveTarget::nextWeek, sun.addDays(1)},
        {"de_DE.UTF-8", fri, MoveTarget::nextWeek, fri.addDays(3)},
    };
    for (const Case& c : cases) {
        // Made anew for each case, and before at() and startOfDay() run, so the argument and the
        // expected value share one zone.
        test::LocaleEnv env(c.lang, "UTC");
        EXPECT_EQ(moveTargetDay(c.target, at(c.today, 16)), c.want.startOfDay())
            << c.lang << " " << c.today.toString(Qt::ISODate).toStdString() << " " << int(c.target);
    }
    // An empty result is the real answer for noDate, but for a name it means the name is unknown.
    // Callers have to tell the two apart.
    EXPECT_FALSE(moveTargetDay(MoveTarget::noDate, at(mon, 9)));
    EXPECT_EQ(moveTargetNamed("thisWeekend"), MoveTarget::thisWeekend);
    EXPECT_FALSE(moveTargetNamed("someday"));

    // Tomorrow across Santiago's missing midnight starts at 01:00.
    test::LocaleEnv santiago("en_US.UTF-8", "America/Santiago");
    // Adding 24 hours to Saturday 23:30 would give Monday 00:30, skipping Sunday altogether.
    EXPECT_EQ(moveTargetDay(MoveTarget::tomorrow, at(QDate(2026, 9, 5), 23, 30)), at(QDate(2026, 9, 6), 1));
}

TEST(ReminderDrop, KeepsOnlyTheIdsOfOpenReminders)
{
    const QList<RItem> open = {item("r1", "a", std::nullopt), item("r2", "b", std::nullopt),
                               item("r3", "c", std::nullopt)};
    struct Case {
        QStringList texts;
        QStringList ids;
    };
    // Each text is split at commas, empty pieces are skipped, and ids come out in the order
    // dropped, not in the order of the open list. Pieces aren't trimmed: "Buy milk, r2" yields "
    // r2" with a leading space, which matches nothing.
    const Case cases[] = {
        {{"r1"}, {"r1"}},
        {{"r1,,r2"}, {"r1", "r2"}},
        {{""}, {}},
        {{"r3", "r1,r2"}, {"r3", "r1", "r2"}},
        // Text from elsewhere names no reminder; a repeated id moves once.
        {{"Buy milk, r2"}, {}},
        {{"https://example.com,r2,r2"}, {"r2"}},
        {{"r9"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderDrop::ids(c.texts, open), c.ids) << c.texts.join("|").toStdString();
    // Writes the same comma-separated form that ids() reads, so the two must change together.
    EXPECT_EQ(ReminderDrop::text({"r1", "r2"}), "r1,r2");
}

TEST(PlanPreview, GroupsThePlanByDayEarliestFirst)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDate wed(2026, 12, 9);
    const QDateTime now = at(wed, 10);
    const QList<RItem> items = {item("a", "A", wed.addDays(-3).startOfDay()),
                                item("b", "B", wed.addDays(-2).startOfDay()),
                                item("c", "C", wed.addDays(-1).startOfDay())};
    // Groups follow the new dates in the plan, not the reminders' own: "a" was due three days ago
    // but is shown under Today.
    const QList<PlanEntry> plan = {{"c", wed.addDays(5).startOfDay()},
                                   {"a", wed.startOfDay()},
                                   {"gone", wed.startOfDay()},
                                   {"b", wed.addDays(5).startOfDay()}};
    const QList<PlanGroup> groups = PlanGroup::of(plan, items, now);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].label, "Today");
    ASSERT_EQ(groups[0].items.size(), 1); // "gone" names no reminder
    EXPECT_EQ(groups[0].items[0].id, "a");
    EXPECT_EQ(groups[1].label, "Monday");
    // Listing "c" before "b" shows that items aren't sorted again by their old due dates, since
    // "b" was due first.
    ASSERT_EQ(groups[1].items.size(), 2);
    EXPECT_EQ(groups[1].items[0].id, "c"); // plan order within a day
    EXPECT_EQ(groups[1].items[1].id, "b");
}

TEST(DatePick, TheMonthCalendarAndThePickedDayAcrossAClockChange)
{
    test::LocaleEnv env("en_US.UTF-8", "America/Santiago");
    const MonthGrid september{QDate(2026, 9, 1)};
    EXPECT_EQ(september.title(), "September 2026");
    // 1 September 2026 is a Tuesday; US weeks start on Sunday.
    const QList<QDate> days = september.days(1);
    // Six full weeks. Two days of August come first, so the 42 cells run from 30 August to 10
    // October. The argument is the first weekday, with 1 for Sunday and 2 for Monday, unlike Qt's
    // own numbering, where Monday is 1.
    ASSERT_EQ(days.size(), 42);
    EXPECT_EQ(days.front(), QDate(2026, 8, 30));
    EXPECT_EQ(days.back(), QDate(2026, 10, 10));
    EXPECT_EQ(days.indexOf(QDate(2026, 9, 6)), 7); // the day without a midnight is one cell
    EXPECT_EQ(days.indexOf(QDate(2026, 9, 7)), 8);
    EXPECT_EQ(MonthGrid::weekdayNames(1), (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(MonthGrid::weekdayNames(2).front(), "Mon");
    // Starting on Monday leaves only one leading day of August.
    EXPECT_EQ(september.days(2).front(), QDate(2026, 8, 31));
    // A month is held as its first day, and stepping back from January also changes the year.
    EXPECT_EQ(september.next().month, QDate(2026, 10, 1));
    EXPECT_EQ(MonthGrid{QDate(2026, 1, 1)}.previous().month, QDate(2025, 12, 1));

    // A pick holding a time of day stands for the start of its day, which on
    // 6 September is 01:00; the day after starts at midnight again.
    EXPECT_EQ(MonthGrid::pickedDay(at(QDate(2026, 9, 6), 15, 45)), at(QDate(2026, 9, 6), 1));
    EXPECT_EQ(MonthGrid::pickedDay(at(QDate(2026, 9, 7), 0, 10)), at(QDate(2026, 9, 7), 0));
    // Clocks go back an hour at the end of 4 April: the day still starts at midnight.
    EXPECT_EQ(MonthGrid::pickedDay(at(QDate(2026, 4, 4), 23, 30)), at(QDate(2026, 4, 4), 0));
}
