// The sample backend on its own: the samples, its moves, and its new ids.
#include "text/LocaleEnv.h"
#include "reminders/DemoReminders.h"
#include "reminders/RemindersError.h"
#include "support/Await.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Tests DemoReminders directly, without a RemindersStore around it. Members are initialised in
// declaration order, so the locale and zone are pinned before now is built, and now exists before
// the backend's clock copies it. Tests change the backend through its methods, then read one
// reminder with get() or the open ones with items().
struct Samples {
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    QDateTime now{QDate(2026, 12, 9), QTime(10, 0)};
    DemoReminders backend{[n = now] { return n; }};
    QDate day(int n) const { return now.date().addDays(n); }
    RItem get(const QString& id) const
    {
        for (const RItem& r : backend.all())
            if (r.id == id)
                return r;
        // An unknown id gives a default RItem with no due, so a test must not dereference due
        // unless the id exists.
        return {};
    }
};

} // namespace

TEST(DemoReminders, TheSamplesAroundTheDayOfCreation)
{
    Samples s;
    QStringList lists;
    for (const RList& l : s.backend.lists())
        lists.append(l.id + "=" + l.name);
    EXPECT_EQ(lists, (QStringList{"work=Tidepool", "home=Home", "errands=Errands", "studio=Studio"}));
    const QList<RItem> open = test::await(s.backend.items());
    ASSERT_EQ(open.size(), 23);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(open[i].id, QString("demo-r%1").arg(i + 1));
    EXPECT_EQ(open[0].notes, "She needs the three-line pitch");
    // Indexes run one behind the ids: open[3] is demo-r4.
    EXPECT_EQ(*open[3].due, QDateTime(s.day(-5), QTime(10, 0)));
    EXPECT_EQ(*open[13].due, QDateTime(s.day(1), QTime(7, 0)));
    EXPECT_TRUE(open[13].hasTime);
    EXPECT_EQ(*open[19].due, s.day(14).startOfDay());
    EXPECT_FALSE(open[20].due);
    EXPECT_EQ(open[20].title, "Read \u201cCalm Technology\u201d");
}

TEST(DemoReminders, MovesKeepTheTimeOnlyWhenAsked)
{
    Samples s;
    const QDateTime dayAfter = s.day(2).startOfDay();
    // demo-r11 is timed, so keeping the time joins its 09:00 to the new day.
    s.backend.move("demo-r11", dayAfter, true);
    EXPECT_EQ(*s.get("demo-r11").due, QDateTime(s.day(2), QTime(9, 0)));
    s.backend.move("demo-r13", dayAfter.addSecs(3600), true);
    EXPECT_EQ(*s.get("demo-r13").due, dayAfter.addSecs(3600)); // untimed: the moment passed

    const QDateTime old = *s.get("demo-r12").due;
    s.backend.move("demo-r12", std::nullopt, true);
    EXPECT_FALSE(s.get("demo-r12").due);
    EXPECT_TRUE(s.get("demo-r12").hasTime);
    // Clearing the due left no time to keep, so the old moment is passed whole and brings back
    // 17:00.
    s.backend.move("demo-r12", old, false);
    EXPECT_EQ(*s.get("demo-r12").due, QDateTime(s.day(0), QTime(17, 0)));

    // The list id is stored as given; it need not name an existing list.
    s.backend.moveToList("demo-r1", "nowhere");
    EXPECT_EQ(s.get("demo-r1").listID, "nowhere");
    s.backend.complete("demo-r2", true);
    EXPECT_EQ(test::await(s.backend.items()).size(), 22);
    // Reopening puts the reminder back in its old place, index 1, not at the end.
    s.backend.complete("demo-r2", false);
    EXPECT_EQ(test::await(s.backend.items())[1].id, "demo-r2");

    for (const auto& change : std::initializer_list<std::function<void()>>{
             [&] { s.backend.complete("ghost", true); }, [&] { s.backend.move("ghost", std::nullopt, true); },
             [&] { s.backend.moveToList("ghost", "home"); }}) {
        try {
            change();
            // Reached only if the change did not throw.
            ADD_FAILURE() << "an unknown id was accepted";
        } catch (const RemindersError& e) {
            EXPECT_EQ(e.message(), "Not found");
        }
    }
}

TEST(DemoReminders, NewRemindersCountOnFromOneHundredAndTwentyThree)
{
    Samples s;
    const RItem first = s.backend.create("Buy milk", QDateTime(s.day(0), QTime(15, 30)), std::nullopt);
    EXPECT_EQ(first.id, "demo-r123");
    EXPECT_EQ(first.listID, "home");
    // A due of 15:30 does not make the new reminder timed; hasTime stays false.
    EXPECT_FALSE(first.hasTime);
    EXPECT_FALSE(first.done);
    EXPECT_EQ(s.backend.create("More", std::nullopt, QString("work")).id, "demo-r124");
    EXPECT_EQ(test::await(s.backend.items()).size(), 25);
}
