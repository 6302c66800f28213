// The week planner: which weekdays, which reminder first, which day each
// gets, and one undo for the whole plan.
#include "SampleStore.h"

#include "reminders/DemoReminders.h"
#include "reminders/ReminderCalendar.h"

#include <gtest/gtest.h>

using namespace kestrin;
using test::SampleStore;

namespace {

// Tests how plan() spreads overdue reminders over the coming weekdays, and how applyPlan() and
// undo() move them and put them back. The sample test runs once per entry in kDays, so a midnight
// clock change just before the pinned Wednesday is covered too. The WeekPlanner tests swap in
// FixedReminders through the backend factory, which has to be set before load() for the store to
// read those reminders.
class PlanOnAWednesday : public ::testing::TestWithParam<test::Day> {};

// A backend holding exactly the given reminders.
class FixedReminders : public DemoReminders {
public:
    explicit FixedReminders(QList<RItem> open) : open_(std::move(open)) {}
    // Replaces just the open list; everything else comes from DemoReminders.
    QCoro::Task<QList<RItem>> items() override { co_return open_; }

private:
    QList<RItem> open_;
};

RItem due(const QString& id, const QDateTime& at, int priority = 0)
{
    RItem r;
    r.id = id;
    r.title = id;
    r.due = at;
    r.priority = priority;
    return r;
}

} // namespace

TEST_P(PlanOnAWednesday, PlacesTheSamplesOnTheLeastBusyWeekdays)
{
    SampleStore s(GetParam());
    // Days are offsets from Wednesday: 3 and 4 are the weekend and so do not appear, while 5 and 6
    // are the next Monday and Tuesday.
    const std::pair<const char*, int> want[] = {
        {"demo-r3", 5}, {"demo-r5", 6}, {"demo-r1", 2}, {"demo-r2", 5}, {"demo-r4", 6},
        {"demo-r6", 1}, {"demo-r7", 2}, {"demo-r8", 5}, {"demo-r9", 6}, {"demo-r10", 0},
    };
    const QList<PlanEntry> plan = s.store.plan(5);
    // Stops here on a wrong size, since the loop indexes want by position.
    ASSERT_EQ(plan.size(), 10);
    for (qsizetype i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].id, want[i].first) << i;
        EXPECT_EQ(plan[i].day, s.day(want[i].second).startOfDay()) << want[i].first;
    }

    // Copied by value, since item() returns a pointer into the store's items, which change below.
    const RItem before4 = *s.item("demo-r4"); // 10:00, five days ago
    const RItem before1 = *s.item("demo-r1");
    s.store.applyPlan(plan);
    EXPECT_EQ(s.store.lastChange()->label, "Planned 10 reminders over the next days");
    s.reload();
    EXPECT_TRUE(s.store.plan(5).isEmpty());
    // A timed reminder keeps its 10:00 on the new day, while demo-r1 lands on the start of its
    // day.
    EXPECT_EQ(*s.item("demo-r4")->due, QDateTime(s.day(6), QTime(10, 0)));
    EXPECT_EQ(*s.item("demo-r1")->due, s.day(2).startOfDay());

    s.store.undo();
    s.reload();
    EXPECT_EQ(*s.item("demo-r4"), before4);
    EXPECT_EQ(*s.item("demo-r1"), before1);
    EXPECT_EQ(s.store.plan(5).size(), 10);
}

// Test names allow no slash, so "America/Santiago" cannot be used as it is. A third day would need
// a name of its own, as names must be unique.
INSTANTIATE_TEST_SUITE_P(Zones, PlanOnAWednesday, ::testing::ValuesIn(test::kDays),
                         [](const auto& info) { return info.index == 0 ? "UTC" : "Santiago"; });

TEST(WeekPlanner, SpreadsByLoadAndOrdersByPriorityThenAge)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    const QDateTime wednesday(QDate(2026, 12, 9), QTime(10, 0));
    const QDateTime saturday(QDate(2026, 12, 12), QTime(10, 0));
    // Offsets count from Wednesday even in the Saturday case, where at(-1) is Tuesday the 8th.
    auto at = [&](int days, int hour = 9) { return QDateTime(wednesday.date().addDays(days), QTime(hour, 30)); };
    struct Case {
        const char* name;
        QDateTime now;
        int days;
        QList<RItem> items;
        QList<std::pair<QString, int>> want; // id, day offset from `now`
    };
    // Each placement adds to its day's load. With loads 2, 0, 0, w goes to day 1 and x to day 2;
    // at 2, 1, 1 the tie sends y to day 1, and z then takes day 2.
    const Case cases[] = {
        {"no overdue reminders, no plan", wednesday, 5, {due("a", at(1))}, {}},
        {"one a day, the oldest first",
         wednesday,
         5,
         {due("e", at(-1)), due("d", at(-2)), due("c", at(-3)), due("b", at(-4)), due("a", at(-5))},
         {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 5}, {"e", 6}}},
        {"loads 2, 0, 0: ties go to the earlier day",
         wednesday,
         3,
         {due("busy1", at(0, 8)), due("busy2", at(0, 23)), due("w", at(-4)), due("x", at(-3)), due("y", at(-2)),
          due("z", at(-1))},
         {{"w", 1}, {"x", 2}, {"y", 1}, {"z", 2}}},
        {"high priority first; 5 counts as none",
         wednesday,
         2,
         {due("old", at(-30)), due("p5", at(-40), 5), due("p1", at(-1), 1)},
         {{"p1", 0}, {"p5", 1}, {"old", 0}}},
        {"equal keys keep the order of items",
         wednesday,
         2,
         {due("first", at(-2)), due("second", at(-2))},
         {{"first", 0}, {"second", 1}}},
        {"due earlier today is not overdue but counts",
         wednesday,
         2,
         {due("today", at(0, 8)), due("late", at(-1))},
         {{"late", 1}}},
        {"on a Saturday the first day is Monday",
         saturday,
         2,
         {due("a", at(-1)), due("b", at(-2))},
         {{"b", 2}, {"a", 3}}},
    };
    for (const Case& c : cases) {
        RemindersStore store(RemindersStore::Source::sample);
        const QList<RItem> items = c.items;
        store.setBackendFactory([items] { return std::make_shared<FixedReminders>(items); });
        store.setClock([n = c.now] { return n; });
        test::await(store.load());
        QList<std::pair<QString, int>> got;
        for (const PlanEntry& e : store.plan(c.days)) {
            EXPECT_FALSE(ReminderCalendar::isWeekend(e.day.date())) << c.name;
            // Counted in calendar days, so the hour of now does not matter: Saturday 10:00 to
            // Monday is 2.
            got.append({e.id, int(c.now.date().daysTo(e.day.date()))});
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(WeekPlanner, AnEmptyPlanStillRecordsItsLabel)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    RemindersStore store(RemindersStore::Source::sample);
    store.setBackendFactory([] { return std::make_shared<FixedReminders>(QList<RItem>{}); });
    test::await(store.load());
    store.applyPlan({});
    // The change is recorded even when nothing moved.
    EXPECT_EQ(store.lastChange()->label, "Planned 0 reminders over the next days");
    EXPECT_TRUE(store.plan(0).isEmpty());
}
