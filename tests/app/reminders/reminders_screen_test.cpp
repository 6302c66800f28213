// The Reminders screen's model over the sample reminders and over a real
// reminders folder: its rows by day, the lists filter and the counts line,
// ticks, drops, the menu and bar actions, the keyboard, the new-reminder
// field, the undo notice, focus requests, and its two sheets.
#include "base/Shared.h"
#include "reminders/DemoReminders.h"
#include "reminders/ReminderCalendar.h"
#include "reminders/RemindersError.h"
#include "reminders/SampleStore.h"
#include "platform/reminders/ReminderFiles.h"
#include "app/controls/RowList.h"
#include "app/reminders/DatePickModel.h"
#include "app/reminders/PlanSheetModel.h"
#include "app/reminders/RemindersViewModel.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;
using test::SampleStore;

namespace {

// A screen over the sample reminders seen on a pinned Wednesday.
class Screen : public ::testing::TestWithParam<test::Day> {
protected:
    Screen() : installed(sample.store) {}

    // Section titles and the reminder titles under each, as the list shows them.
    QStringList outline() const
    {
        QStringList out;
        for (const ReminderRowData& r : model.rows()->rows()) {
            if (r.kind == ReminderRowData::Kind::header)
                out.append(QStringLiteral("# %1 (%2)").arg(r.title).arg(r.count));
            else if (r.kind == ReminderRowData::Kind::empty)
                out.append(QStringLiteral("- ") + r.title);
            else
                out.append(r.title);
        }
        return out;
    }
    const ReminderRowData* row(const QString& id) const
    {
        const int at = model.rows()->rowOf(id);
        return at < 0 ? nullptr : &model.rows()->rows()[at];
    }
    // Waits for the reload a change starts.
    void settle()
    {
        sample.reload();
        QCoreApplication::processEvents();
    }
    QDate day(int n) const { return sample.day(n); }

    SampleStore sample{GetParam()};
    ScopedShared<RemindersStore> installed;
    RemindersViewModel model;
};

} // namespace

TEST_P(Screen, SectionsOfTheSampleWeek)
{
    const QStringList want = {
        "# Overdue (10)",
        "Reply to Orla about the launch email",
        "Book the dentist",
        "Renew passport",
        "Send Tobi the beta build",
        "Invoice Lumen for September",
        "Call Greta about the tax estimate",
        "Fix the leaking tap",
        "Order printer ink",
        "Write the App Store description",
        "Water the olive tree",
        "# Today (3)",
        "Review Tidepool pricing page",
        "Standup notes for Thursday",
        "Pick up dry cleaning",
        "# Tomorrow (2)",
        "Prepare FAQ on data privacy",
        "Gym",
        "# Friday (1)",
        "Lunch with Yara",
        "# Saturday (1)",
        "Export TestFlight feedback",
        "# Sunday (1)",
        "Backup the studio drive",
        "# Later (2)",
        "Plan the Lisbon trip",
        "Quarterly VAT return",
        "# No Date (3)",
        "Ideas for the v2 onboarding",
        "Read \u201cCalm Technology\u201d",
        "Try the new sourdough recipe",
    };
    EXPECT_EQ(outline(), want);
    EXPECT_EQ(model.countsLine(), "3 today \u00b7 10 overdue \u00b7 23 open");
    EXPECT_TRUE(model.canPlan());
    EXPECT_EQ(model.access(), "granted");

    const ReminderRowData* passport = row("demo-r3");
    ASSERT_TRUE(passport);
    EXPECT_TRUE(passport->marks);
    EXPECT_TRUE(passport->dueOverdue);
    EXPECT_EQ(passport->listName, "Errands");
    EXPECT_EQ(passport->listColor, QColor("#30b0c7"));
    const ReminderRowData* gym = row("demo-r14");
    ASSERT_TRUE(gym);
    EXPECT_TRUE(gym->dueText.startsWith("Tomorrow, 7:00")) << gym->dueText.toStdString();
    EXPECT_FALSE(gym->dueOverdue);
    EXPECT_FALSE(gym->marks);
    EXPECT_EQ(row("demo-r13")->dueText, "Today"); // untimed
    EXPECT_TRUE(row("demo-r21")->dueText.isEmpty());

    const QVariantList week = model.weekDays();
    ASSERT_EQ(week.size(), 7);
    const int loads[] = {3, 2, 1, 1, 1, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(week[i].toMap().value("count").toInt(), loads[i]) << i;
    EXPECT_EQ(week[0].toMap().value("name").toString(), "Today");
}

TEST_P(Screen, RowsChangeInPlaceSoTheListKeepsItsPlace)
{
    ReminderRowList& rows = *model.rows();
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    const int at = rows.rowOf("demo-r16"); // Friday's only reminder

    model.click("demo-r15");
    EXPECT_EQ(changed.count(), 1); // the selected row alone
    EXPECT_EQ(removed.count() + inserted.count(), 0);

    sample.store.complete({"demo-r16"});
    settle();
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 1); // its section's header and the row, together
    EXPECT_EQ(removed.front().at(1).toInt(), at - 1);
    EXPECT_EQ(removed.front().at(2).toInt(), at);
    EXPECT_EQ(inserted.count(), 0);
}

TEST_P(Screen, ListsFilterSectionsCountsAndTheWeek)
{
    const QVariantList lists = model.listsMenu();
    ASSERT_EQ(lists.size(), 4);
    EXPECT_EQ(lists[0].toMap().value("name").toString(), "Tidepool");
    EXPECT_TRUE(lists[0].toMap().value("shown").toBool());

    model.toggleList("work");
    EXPECT_FALSE(model.listsMenu()[0].toMap().value("shown").toBool());
    EXPECT_EQ(model.countsLine(), "1 today \u00b7 7 overdue \u00b7 15 open");
    EXPECT_EQ(model.rows()->rowOf("demo-r1"), -1);
    EXPECT_EQ(model.weekDays()[0].toMap().value("count").toInt(), 1);

    // Hiding every list leaves today's section with its empty line.
    for (const char* id : {"home", "errands", "studio"})
        model.toggleList(id);
    EXPECT_EQ(outline(), (QStringList{"# Today (0)", "- Nothing due. Drop reminders here."}));
    EXPECT_EQ(model.countsLine(), "0 today \u00b7 0 open");
    EXPECT_FALSE(model.canPlan());

    // Overdue reminders of hidden lists count for nothing; one overdue is not enough to plan.
    model.toggleList("errands"); // Renew passport, Order printer ink, Pick up dry cleaning
    EXPECT_EQ(model.countsLine(), "1 today \u00b7 2 overdue \u00b7 3 open");
    EXPECT_TRUE(model.canPlan());
    sample.store.complete({"demo-r3"});
    settle();
    EXPECT_EQ(model.countsLine(), "1 today \u00b7 1 overdue \u00b7 2 open");
    EXPECT_FALSE(model.canPlan());
    const int header = model.rows()->rowOf("demo-r9") - 1;
    EXPECT_FALSE(model.rows()->rows()[header].planLink);

    // An id whose list has gone does nothing.
    model.toggleList("no-such-list");
    EXPECT_EQ(model.listsMenu().size(), 4);
}

TEST_P(Screen, ATickCompletesOnceHoweverOftenItIsClicked)
{
    model.setTickDelay(30);
    model.click("demo-r2");
    model.click("demo-r5", Qt::ControlModifier);
    ASSERT_EQ(model.selection(), (QStringList{"demo-r2", "demo-r5"}));

    EXPECT_TRUE(model.tick("demo-r2"));
    EXPECT_TRUE(row("demo-r2")->ticked);
    EXPECT_FALSE(model.tick("demo-r2")); // the first completion is under way
    ASSERT_TRUE(test::waitUntil([&] { return sample.store.lastChange().has_value(); }));
    EXPECT_FALSE(model.tick("demo-r2")); // completed, still on screen until the reload
    settle();
    EXPECT_EQ(sample.store.lastChange()->label, "Completed \u201cBook the dentist\u201d");
    EXPECT_EQ(model.rows()->rowOf("demo-r2"), -1);
    // Only that row left the selection.
    EXPECT_EQ(model.selection(), QStringList{"demo-r5"});
    sample.store.undo();
    settle();
    EXPECT_TRUE(sample.item("demo-r2"));
    EXPECT_FALSE(row("demo-r2")->ticked) << "reopened, a fresh row";
}

TEST_P(Screen, MenuAndBarActOnTheSelectionOrOnTheRowAlone)
{
    model.click("demo-r1");
    model.click("demo-r3", Qt::ShiftModifier);
    EXPECT_EQ(model.selection(), (QStringList{"demo-r1", "demo-r2", "demo-r3"}));
    EXPECT_EQ(model.menuHeading("demo-r2"), "Move 3 Reminders To");
    EXPECT_EQ(model.menuHeading("demo-r10"), "Move To");
    EXPECT_EQ(model.dragText("demo-r2"), "demo-r1,demo-r2,demo-r3");
    EXPECT_EQ(model.dragText("demo-r10"), "demo-r10");

    // A row outside the selection moves alone, and the selection empties.
    model.move("demo-r10", "today");
    EXPECT_TRUE(model.selection().isEmpty());
    settle();
    EXPECT_EQ(sample.item("demo-r10")->due, day(0).startOfDay());
    EXPECT_EQ(sample.store.lastChange()->label, "Moved \u201cWater the olive tree\u201d to Today");

    model.click("demo-r1");
    model.click("demo-r4", Qt::ControlModifier);
    model.move("", "tomorrow"); // the bar
    settle();
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(day(1), QTime(10, 0))); // keeps its time of day
    EXPECT_EQ(sample.item("demo-r1")->due, day(1).startOfDay());
    EXPECT_EQ(sample.store.lastChange()->label, "Moved 2 reminders to Tomorrow");

    model.click("demo-r1");
    model.move("demo-r1", "noDate");
    settle();
    EXPECT_FALSE(sample.item("demo-r1")->due);

    model.click("demo-r2");
    model.moveToList("demo-r2", "studio");
    settle();
    EXPECT_EQ(sample.item("demo-r2")->listID, "studio");
    EXPECT_EQ(sample.store.lastChange()->label, "Moved to Studio");

    model.click("demo-r5");
    model.click("demo-r6", Qt::ControlModifier);
    model.complete("demo-r6");
    EXPECT_TRUE(model.selection().isEmpty());
    settle();
    EXPECT_FALSE(sample.item("demo-r5"));
    EXPECT_FALSE(sample.item("demo-r6"));
    EXPECT_EQ(sample.store.lastChange()->label, "Completed 2 reminders");
}

TEST_P(Screen, SpaceAndDeleteCompleteTheSelectionOnly)
{
    EXPECT_FALSE(model.spaceBar()); // nothing selected: the key goes on
    model.deleteCommand();
    EXPECT_FALSE(sample.store.lastChange());

    model.click("demo-r7");
    EXPECT_TRUE(model.spaceBar());
    EXPECT_TRUE(model.selection().isEmpty());
    settle();
    EXPECT_FALSE(sample.item("demo-r7"));

    model.click("demo-r8");
    model.deleteCommand();
    settle();
    EXPECT_FALSE(sample.item("demo-r8"));
    EXPECT_EQ(sample.store.lastChange()->label, "Completed \u201cWrite the App Store description\u201d");
}

TEST_P(Screen, DropsMoveOnlyOpenRemindersAndOnlyWhereTheyMay)
{
    model.click("demo-r1");
    const QString todayKey = day(0).startOfDay().toUTC().toString(Qt::ISODate);

    EXPECT_FALSE(model.dropOnSection("overdue", {"demo-r1"}));
    EXPECT_FALSE(model.dropOnSection("later", {"demo-r1"}));
    EXPECT_EQ(model.selection(), QStringList{"demo-r1"});
    EXPECT_FALSE(sample.store.lastChange());

    // Text dragged in from elsewhere names no reminder: nothing moves.
    EXPECT_FALSE(model.dropOnSection(todayKey, {"Buy milk, call mum"}));
    EXPECT_FALSE(model.dropOnDay(3, {""}));
    EXPECT_FALSE(sample.store.lastChange());

    EXPECT_TRUE(model.dropOnSection(todayKey, {"demo-r4,,demo-r1", "not-a-reminder"}));
    EXPECT_TRUE(model.selection().isEmpty());
    settle();
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(day(0), QTime(10, 0)));
    EXPECT_EQ(sample.item("demo-r1")->due, day(0).startOfDay());
    EXPECT_EQ(sample.store.lastChange()->label, "Moved 2 reminders to Today");

    EXPECT_TRUE(model.dropOnSection("none", {"demo-r4"}));
    settle();
    EXPECT_FALSE(sample.item("demo-r4")->due);

    // The week strip: the fourth cell is Saturday.
    EXPECT_TRUE(model.dropOnDay(3, {"demo-r14"}));
    settle();
    EXPECT_EQ(sample.item("demo-r14")->due, QDateTime(day(3), QTime(7, 0)));
    EXPECT_TRUE(sample.item("demo-r14")->hasTime);
    EXPECT_EQ(sample.store.lastChange()->label, "Moved \u201cGym\u201d to Saturday");
}

TEST_P(Screen, TheNewReminderFieldAddsForTodayAndKeepsTheFocusText)
{
    model.setNewTitle("   ");
    model.submitNew();
    EXPECT_EQ(model.newTitle(), "   ");
    EXPECT_FALSE(sample.store.lastChange());

    model.setNewTitle("  Call the plumber \t");
    model.submitNew();
    EXPECT_TRUE(model.newTitle().isEmpty());
    EXPECT_TRUE(model.createError().isEmpty());
    EXPECT_EQ(sample.store.lastChange()->label, "Added \u201cCall the plumber\u201d");
    settle();
    const auto made = std::find_if(sample.store.items().cbegin(), sample.store.items().cend(),
                                   [](const RItem& r) { return r.title == "Call the plumber"; });
    ASSERT_NE(made, sample.store.items().cend());
    EXPECT_EQ(made->due, day(0).startOfDay());
    EXPECT_EQ(model.countsLine(), "4 today \u00b7 10 overdue \u00b7 24 open");
}

TEST_P(Screen, TheUndoNoticeLastsItsFullTimeForEveryChange)
{
    UndoToast& toast = *model.toast();
    EXPECT_FALSE(toast.shown());
    toast.setDuration(600);
    // How long the notice (and the undo it offers) stayed after the change
    // it last showed.
    QElapsedTimer sinceChange;
    qint64 shownFor = -1;
    QObject::connect(&toast, &UndoToast::changed, &toast, [&] {
        if (!toast.shown() && shownFor < 0)
            shownFor = sinceChange.elapsed();
    });
    // The notice's own timer may run up to a twentieth early.
    const qint64 fullTime = 600 * 9 / 10;

    sample.store.complete({"demo-r1"});
    EXPECT_TRUE(toast.shown());
    EXPECT_EQ(toast.label(), "Completed \u201cReply to Orla about the launch email\u201d");
    // Time passing is the point: the newer change comes when part of the
    // first one's time is gone.
    QTest::qWait(350);
    // A newer change replaces the notice; the older one's time runs out
    // without taking the newer change (or its undo) with it.
    sample.store.complete({"demo-r2"});
    sinceChange.start();
    shownFor = -1;
    EXPECT_EQ(toast.label(), "Completed \u201cBook the dentist\u201d");
    ASSERT_TRUE(test::waitUntil([&] { return !toast.shown(); }));
    EXPECT_GE(shownFor, fullTime);
    // The very same label again also gets its full time.
    sample.store.move({"demo-r4"}, day(1).startOfDay());
    QTest::qWait(350); // as above
    sample.store.move({"demo-r4"}, day(1).startOfDay());
    sinceChange.start();
    shownFor = -1;
    ASSERT_TRUE(test::waitUntil([&] { return !toast.shown(); }));
    EXPECT_GE(shownFor, fullTime);
    EXPECT_FALSE(sample.store.lastChange());

    sample.store.complete({"demo-r3"});
    toast.undo();
    EXPECT_FALSE(toast.shown());
    EXPECT_FALSE(toast.timing());
    settle();
    EXPECT_TRUE(sample.item("demo-r3"));
}

TEST_P(Screen, FocusRequestsSelectAndCentreTheReminder)
{
    QSignalSpy scrolled(&model, &RemindersViewModel::scrollToRow);
    sample.store.setFocus(QStringLiteral("demo-r16"));
    EXPECT_EQ(model.selection(), QStringList{"demo-r16"});
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled.front().front().toInt(), model.rows()->rowOf("demo-r16"));
    EXPECT_FALSE(sample.store.focus());

    // A reminder of a hidden list is selected without a row to scroll to.
    model.toggleList("studio");
    sample.store.setFocus(QStringLiteral("demo-r5"));
    EXPECT_EQ(model.selection(), QStringList{"demo-r5"});
    EXPECT_EQ(scrolled.count(), 1);
    EXPECT_FALSE(sample.store.focus());

    // An id that is not open stays asked for.
    sample.store.setFocus(QStringLiteral("demo-r404"));
    EXPECT_EQ(sample.store.focus(), "demo-r404");
    EXPECT_EQ(model.selection(), QStringList{"demo-r5"});
}

TEST_P(Screen, PickADateMovesToTheStartOfThePickedDay)
{
    model.click("demo-r4");
    model.click("demo-r2", Qt::ControlModifier);
    model.pickDateFor("demo-r9"); // outside the selection: that row alone
    EXPECT_TRUE(model.picking());
    EXPECT_EQ(model.pickingCount(), 1);
    EXPECT_EQ(model.pickDate(), RemindersStore::dayStart(1, sample.now));
    EXPECT_EQ(model.selection().size(), 2); // unchanged until confirmed

    model.cancelPicking();
    EXPECT_FALSE(model.picking());
    EXPECT_EQ(model.selection().size(), 2);
    EXPECT_FALSE(sample.store.lastChange());

    model.pickDateFor("demo-r4");
    EXPECT_EQ(model.pickingIds(), (QStringList{"demo-r4", "demo-r2"}));
    model.movePicked(QDateTime(day(-20), QTime(16, 45))); // in the past, with a time of day
    EXPECT_FALSE(model.picking());
    EXPECT_TRUE(model.selection().isEmpty());
    settle();
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(day(-20), QTime(10, 0)));
    EXPECT_EQ(sample.item("demo-r2")->due, day(-20).startOfDay());
}

TEST_P(Screen, ThePlanSheetProposesAndMovesAsOneUndoableChange)
{
    PlanSheetModel plan;
    EXPECT_EQ(plan.days(), 5);
    EXPECT_EQ(plan.count(), 10);
    EXPECT_EQ(plan.explanation(), "Your 10 overdue reminders, spread over the next 5 weekdays: the most important "
                                  "first, the fewest on busy days. Times of day are kept.");
    EXPECT_EQ(plan.stepperLabel(), "Spread over 5 weekdays");
    EXPECT_EQ(plan.moveLabel(), "Move 10 Reminders");

    // Wednesday has 3 due and Thursday 2, Friday 1: the weekdays fill up from the least busy.
    struct Group {
        QString label;
        QStringList titles;
        bool operator==(const Group&) const = default;
    };
    auto groups = [&] {
        std::vector<Group> out;
        for (const QVariant& g : plan.groups()->rows()) {
            Group x{g.toMap().value("label").toString(), {}};
            for (const QVariant& i : g.toMap().value("items").toList())
                x.titles.append(i.toMap().value("title").toString());
            out.push_back(x);
        }
        return out;
    };
    const std::vector<Group> five = groups();
    ASSERT_EQ(five.size(), 5);
    EXPECT_EQ(five[0].label, "Today");
    EXPECT_EQ(five[1].label, "Tomorrow");
    EXPECT_EQ(five[2].label, "Friday");
    EXPECT_EQ(five[3].label, "Monday");
    EXPECT_EQ(five[4].label, "Tuesday");
    // The two high-priority ones first, onto the empty Monday and Tuesday.
    EXPECT_EQ(five[3].titles.front(), "Renew passport");
    EXPECT_EQ(five[4].titles.front(), "Invoice Lumen for September");
    int placed = 0;
    for (const Group& g : five)
        placed += int(g.titles.size());
    EXPECT_EQ(placed, 10);

    plan.setDays(1);
    EXPECT_EQ(plan.days(), 2);
    EXPECT_EQ(groups().size(), 2u);
    EXPECT_EQ(plan.explanation().contains("over the next 2 weekdays"), true);
    plan.setDays(11);
    EXPECT_EQ(plan.days(), 10);
    EXPECT_EQ(plan.count(), 10);

    // Hidden lists are planned too.
    model.toggleList("work");
    plan.setDays(5);
    EXPECT_EQ(plan.count(), 10);

    QSignalSpy closed(&plan, &PlanSheetModel::closeRequested);
    plan.apply();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(sample.store.lastChange()->label, "Planned 10 reminders over the next days");
    settle();
    EXPECT_EQ(plan.count(), 0);
    EXPECT_EQ(plan.moveLabel(), "Move 0 Reminders");
    EXPECT_EQ(plan.groups()->count(), 0);
    EXPECT_EQ(sample.item("demo-r4")->due->time(), QTime(10, 0)); // its own time of day kept

    sample.store.undo();
    settle();
    EXPECT_EQ(plan.count(), 10);
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(day(-5), QTime(10, 0)));

    // Nothing to plan: apply does nothing and Cancel still closes.
    const QList<RItem> open = sample.store.items(); // each move reloads the store
    for (const RItem& r : open)
        if (r.due && *r.due < day(0).startOfDay())
            sample.store.move({r.id}, day(0).startOfDay());
    settle();
    sample.store.clearLastChange();
    closed.clear();
    plan.apply();
    EXPECT_EQ(closed.count(), 0);
    EXPECT_FALSE(sample.store.lastChange());
    plan.cancel();
    EXPECT_EQ(closed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Zones, Screen, ::testing::ValuesIn(test::kDays), [](const auto& info) {
    return std::string(info.param.zone == std::string("UTC") ? "UTC" : "Santiago");
});

// The date pick sheet the night before Santiago's clocks skip midnight.
TEST(DatePickSheet, TomorrowAndThePickedDayAcrossAClockChange)
{
    const test::Day saturday{"America/Santiago", QDate(2026, 9, 5)};
    SampleStore sample(saturday, QTime(22, 0));
    ScopedShared<RemindersStore> installed(sample.store);
    RemindersViewModel screen;

    screen.click("demo-r4"); // due five days ago at 10:00
    screen.pickDateFor("demo-r4");
    // Sunday has no midnight: its day starts at 01:00.
    EXPECT_EQ(screen.pickDate(), QDateTime(QDate(2026, 9, 6), QTime(1, 0)));

    DatePickModel pick;
    pick.setDate(screen.pickDate());
    pick.setCount(screen.pickingCount());
    EXPECT_EQ(pick.title(), "Move To");
    EXPECT_EQ(pick.monthTitle(), "September 2026");
    int picked = 0;
    QString pickedIso;
    for (const QVariant& c : pick.cells())
        if (c.toMap().value("picked").toBool()) {
            ++picked;
            pickedIso = c.toMap().value("iso").toString();
        }
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(pickedIso, "2026-09-06");

    // Return at once: tomorrow, the reminder's time of day kept.
    screen.movePicked(pick.pickedDay());
    sample.reload();
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(QDate(2026, 9, 6), QTime(10, 0)));

    pick.setCount(2);
    EXPECT_EQ(pick.title(), "Move 2 Reminders To");
    pick.showNextMonth();
    EXPECT_EQ(pick.monthTitle(), "October 2026");
    pick.choose("2026-10-03");
    EXPECT_EQ(pick.pickedDay(), QDate(2026, 10, 3).startOfDay());
    pick.showPreviousMonth();
    pick.showPreviousMonth();
    EXPECT_EQ(pick.monthTitle(), "August 2026");
}

// A backend whose saves are refused.
class RefusingReminders : public DemoReminders {
public:
    using DemoReminders::DemoReminders;
    RItem create(const QString&, const std::optional<QDateTime>&, const std::optional<QString>&) override
    {
        throw RemindersError(QStringLiteral("The reminders folder /nowhere can't be written."));
    }
};

TEST(RemindersScreen, AFailedAddKeepsTheTypedTextAndSaysWhy)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    RemindersStore store(RemindersStore::Source::sample);
    store.setBackendFactory([] { return std::make_shared<RefusingReminders>(); });
    test::await(store.load());
    ScopedShared<RemindersStore> installed(store);
    RemindersViewModel screen;

    screen.setNewTitle("Renew the lease");
    screen.submitNew();
    EXPECT_EQ(screen.newTitle(), "Renew the lease");
    EXPECT_EQ(screen.createError(), "The reminders folder /nowhere can't be written.");
    EXPECT_FALSE(store.lastChange());
}

// The same actions on a real reminders folder: the task files change.
TEST(RemindersScreen, ActionsReachTheReminderFiles)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    files.list("chores", "Chores");
    files.task("chores", "t1", "SUMMARY:Sweep the porch\r\nSTATUS:NEEDS-ACTION\r\nDUE;VALUE=DATE:20200102\r\n");
    files.task("chores", "t2", "SUMMARY:Feed the cat\r\nSTATUS:NEEDS-ACTION\r\nDUE:20200101T083000Z\r\nPRIORITY:1\r\n");
    RemindersStore store(RemindersStore::Source::folder);
    ASSERT_EQ(store.access(), RemindersStore::Access::granted);
    ScopedShared<RemindersStore> installed(store);
    RemindersViewModel screen;
    screen.shown();
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 2; }));
    EXPECT_EQ(screen.countsLine(), "0 today \u00b7 2 overdue \u00b7 2 open");
    EXPECT_TRUE(screen.canPlan());
    const ReminderRowData& first = screen.rows()->rows()[1];
    EXPECT_EQ(first.title, "Feed the cat"); // overdue: oldest first
    EXPECT_TRUE(first.marks);
    EXPECT_EQ(first.listName, "Chores");

    // Dropped on tomorrow's cell: the file's due date moves, its time kept.
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(screen.dropOnDay(1, {"t2"}));
    ASSERT_TRUE(test::waitUntil([&] { return screen.countsLine() == "0 today \u00b7 1 overdue \u00b7 2 open"; }));
    const QByteArray t2 = test::ReminderFiles::read(files.folder.listPath("chores") + "/t2.ics");
    const QDate tomorrow = ReminderCalendar::dayStart(1, now).date();
    EXPECT_TRUE(t2.contains("DUE:" + tomorrow.toString("yyyyMMdd").toUtf8() + "T083000Z")) << t2.toStdString();

    // Added from the field: a new task file, due today.
    screen.setNewTitle("Water the ferns");
    screen.submitNew();
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 3; }));
    EXPECT_EQ(screen.countsLine(), "1 today \u00b7 1 overdue \u00b7 3 open");

    // Completed with the space bar, and undone.
    screen.click("t1");
    EXPECT_TRUE(screen.spaceBar());
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 2; }));
    EXPECT_TRUE(test::ReminderFiles::read(files.folder.listPath("chores") + "/t1.ics").contains("STATUS:COMPLETED"));
    screen.toast()->undo();
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 3; }));
}

// The Delete command on a repeating task asks whether it means this
// occurrence or the whole series; other tasks complete as before.
TEST(RemindersScreen, DeletingARepeatingTaskAsksOccurrenceOrSeries)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    files.list("chores", "Chores");
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const QByteArray day = tomorrow.toString("yyyyMMdd").toUtf8();
    const QString weekly = files.task("chores", "weekly",
                                      "SUMMARY:Water the plants\r\nDUE:" + day
                                          + "T090000Z\r\n"
                                            "RRULE:FREQ=WEEKLY\r\n");
    files.task("chores", "once", "SUMMARY:Sweep the porch\r\nDUE:" + day + "T100000Z\r\n");
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);
    RemindersViewModel screen;
    screen.shown();
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 2; }));
    auto rowOf = [&](const QString& id) { return screen.rows()->rows()[screen.rows()->rowOf(id)]; };
    EXPECT_TRUE(rowOf("weekly").repeats);
    EXPECT_FALSE(rowOf("once").repeats);

    // Cancelled: nothing changes, the selection stays.
    screen.click("weekly");
    screen.deleteCommand();
    ASSERT_TRUE(screen.askingSeries());
    EXPECT_EQ(screen.seriesQuestion(),
              "\u201cWater the plants\u201d repeats. Complete only this occurrence, or end the whole series?");
    screen.answerSeries("");
    EXPECT_FALSE(screen.askingSeries());
    EXPECT_EQ(screen.selection(), QStringList{"weekly"});
    EXPECT_FALSE(store.lastChange());

    // This occurrence: the task moves on a week and stays.
    screen.deleteCommand();
    screen.answerSeries("occurrence");
    const QDateTime nextWeek(tomorrow.addDays(7), QTime(9, 0), Qt::UTC);
    ASSERT_TRUE(test::waitUntil([&] { return store.search("plants", 1).value(0).due == nextWeek; }));
    EXPECT_TRUE(screen.selection().isEmpty());
    EXPECT_TRUE(
        test::ReminderFiles::read(weekly).contains("DUE:" + nextWeek.toString("yyyyMMddTHHmmss").toUtf8() + "Z"));

    // The whole series: it ends.
    screen.click("weekly");
    screen.deleteCommand();
    screen.answerSeries("series");
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 1; }));
    EXPECT_TRUE(test::ReminderFiles::read(weekly).contains("STATUS:COMPLETED"));

    // A task that doesn't repeat completes without a question.
    screen.click("once");
    screen.deleteCommand();
    EXPECT_FALSE(screen.askingSeries());
    ASSERT_TRUE(test::waitUntil([&] { return store.items().isEmpty(); }));
}

// A ticked repeating task moves on to its next occurrence, and its row can
// be ticked again there.
TEST(RemindersScreen, ATickedRepeatingTaskMovesOnAndCanBeTickedAgain)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    files.list("chores", "Chores");
    const QDate tomorrow = QDate::currentDate().addDays(1);
    files.task("chores", "weekly",
               "SUMMARY:Water the plants\r\nDUE:" + tomorrow.toString("yyyyMMdd").toUtf8()
                   + "T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n");
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);
    RemindersViewModel screen;
    screen.setTickDelay(0);
    screen.shown();
    ASSERT_TRUE(test::waitUntil([&] { return store.items().size() == 1; }));
    auto row = [&] { return screen.rows()->rows()[screen.rows()->rowOf("weekly")]; };
    for (int week = 1; week <= 2; ++week) {
        ASSERT_TRUE(screen.tick("weekly")) << week;
        const QDateTime next(tomorrow.addDays(7 * week), QTime(9, 0), Qt::UTC);
        ASSERT_TRUE(test::waitUntil([&] { return store.items().value(0).due == next && !row().ticked; })) << week;
        EXPECT_TRUE(row().repeats);
    }
    // The last occurrence ticked, the series ends.
    ASSERT_TRUE(screen.tick("weekly"));
    ASSERT_TRUE(test::waitUntil([&] { return store.items().isEmpty(); }));
}
