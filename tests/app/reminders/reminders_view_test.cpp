// The Reminders screen as a person sees it, drawn off screen over the demo
// reminders: the counts line, the week strip, the sections and rows in their
// order, the selection bar and the undo notice; the Plan My Week sheet and
// the date pick sheet opened, read and confirmed; and the access request
// before the reminders folder exists.
#include "base/Shared.h"
#include "reminders/SampleStore.h"
#include "platform/reminders/ReminderFiles.h"
#include "app/reminders/RemindersViewModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// The texts of the shown items of that name, top to bottom.
QStringList shownTexts(const ViewProbe& probe, const QString& name, bool onlyInside = true)
{
    // Starts from every item the probe finds under the name and drops the hidden ones. With
    // onlyInside left true, those outside the window go too, so a long list gives only the rows
    // that fit. The plan sheet and lists menu tests pass false to count entries beyond the edge as
    // well.
    QList<QQuickItem*> items = probe.items(name);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](QQuickItem* i) { return !ViewProbe::shows(i) || (onlyInside && !probe.inside(i)); }),
                items.end());
    // Only the vertical place decides the order. Items at the same height, like the cells of the
    // week strip, keep the order the probe gave them, so an order from left to right needs a sort
    // by x instead, as dayCells does.
    std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
        return ViewProbe::sceneRect(a).y() < ViewProbe::sceneRect(b).y();
    });
    QStringList out;
    for (QQuickItem* i : items)
        out.append(ViewProbe::text(i));
    return out;
}

// The shown items of that name inside `under`.
int shownInside(QQuickItem* under, const QString& name)
{
    // Counts the item itself and then walks its visual children to any depth. A hidden item isn't
    // counted, but its children are still visited and judged on their own. `under` must not be
    // null.
    int n = under->objectName() == name && ViewProbe::shows(under) ? 1 : 0;
    for (QQuickItem* child : under->childItems())
        n += shownInside(child, name);
    return n;
}

// Not on screen: never made, unloaded, or hidden.
bool hidden(const ViewProbe& probe, const QString& name)
{
    // The lookup is repeated on each call, so a wait built on this notices an item that is made or
    // unloaded in the meantime.
    const QQuickItem* item = probe.item(name);
    return !item || !ViewProbe::shows(item);
}

// Emits the button's signal by name instead of sending a mouse event, so neither its place nor its
// enabled state is tested here; tests that care check those separately. It returns false when the
// item has no such signal, hence the ASSERT_TRUE around the calls.
bool press(QQuickItem* button) { return QMetaObject::invokeMethod(button, "clicked"); }

// Puts the demo store in place as the shared one for the length of a test. Each test builds its
// ViewProbe in its own body, by which time the store is installed, and can then change the data
// through sample.store and watch the screen follow.
class RemindersView : public ::testing::Test {
protected:
    RemindersView() : installed(sample.store) {}
    // Gives null when the view has no model or one of another type, so check the result before
    // using it.
    RemindersViewModel* model(ViewProbe& probe) const
    {
        return qobject_cast<RemindersViewModel*>(probe.view()->property("model").value<QObject*>());
    }

    // Must stay declared above `installed`, which is built from sample.store. Members are
    // destroyed in reverse, so the store is taken out of the shared place before it goes away.
    SampleStore sample{kDays[0]};
    ScopedShared<RemindersStore> installed;
};

} // namespace

TEST_F(RemindersView, ShowsTheDemoRemindersByDay)
{
    // The height matters: shownTexts skips rows outside the window, and the checks below need at
    // least 16 rows inside it.
    ViewProbe probe("RemindersView.qml", {}, QSize(1100, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    RemindersViewModel* screen = model(probe);
    ASSERT_TRUE(screen);

    // These counts are the starting point for the later ones: completing two overdue reminders
    // must turn 10 into 8 and 23 into 21.
    EXPECT_EQ(shownTexts(probe, "countsLine"), QStringList{"3 today \u00b7 10 overdue \u00b7 23 open"});
    QQuickItem* plan = probe.item("planButton");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(ViewProbe::shows(plan));

    // The week strip: today first, the weekend included, each day's load.
    EXPECT_EQ(shownTexts(probe, "dayName").size(), 7);
    // Brought up to date whenever the reminders change.
    auto dayCells = [&] {
        // Looked up afresh on every call, since a change to the reminders may replace the cells
        // and leave old pointers dangling. Sorted by x because the cells stand side by side.
        QList<QQuickItem*> cells = probe.items("dayCell");
        std::sort(cells.begin(), cells.end(), [](QQuickItem* a, QQuickItem* b) {
            return ViewProbe::sceneRect(a).x() < ViewProbe::sceneRect(b).x();
        });
        return cells;
    };
    QList<QQuickItem*> cells = dayCells();
    // Has to stop the test on failure, as the code below indexes cells 0 to 6.
    ASSERT_EQ(cells.size(), 7);
    // Today is Wednesday 9 December 2026 in the demo data, so the strip runs on through Tuesday
    // the 15th.
    const char* names[] = {"Today", "Thu", "Fri", "Sat", "Sun", "Mon", "Tue"};
    const char* counts[] = {"3", "2", "1", "1", "1", "Free", "Free"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cells[i]->property("name").toString(), names[i]);
        // The cell's count is a number, so zero is turned into the word here to compare with the
        // table; this doesn't read the label the cell draws.
        EXPECT_EQ(cells[i]->property("count").toInt() == 0 ? QString("Free") : cells[i]->property("count").toString(),
                  counts[i]);
        // One unit of slack lets the seven widths differ by rounding when the window doesn't
        // divide evenly.
        EXPECT_NEAR(ViewProbe::sceneRect(cells[i]).width(), ViewProbe::sceneRect(cells[0]).width(), 1.0);
        EXPECT_TRUE(probe.inside(cells[i])) << where(cells[i]);
    }

    // Dots for the load, up to five, then "+"; a free day keeps its height.
    EXPECT_EQ(shownInside(cells[0], "loadDot"), 3);
    // Cell 5 is Monday, which has no reminders.
    EXPECT_EQ(shownInside(cells[5], "loadDot"), 0);
    EXPECT_EQ(shownInside(cells[0], "loadPlus"), 0);
    EXPECT_NEAR(ViewProbe::sceneRect(cells[5]).height(), ViewProbe::sceneRect(cells[0]).height(), 0.5);
    // Overdue means due before today began. A reminder due earlier today isn't taken, and one
    // without a due date is skipped before the date is read.
    QStringList overdue;
    for (const RItem& r : sample.store.items())
        if (r.due && *r.due < sample.now.date().startOfDay())
            overdue.append(r.id);
    // The change lands while the screen is being resized.
    int resized = 0;
    // The handler runs inside the store's change, in the middle of the update, and makes the
    // window narrower each time: 980, then 970, and so on. The counter also shows afterwards that
    // the signal came at all.
    const QMetaObject::Connection onChange = QObject::connect(screen, &RemindersViewModel::contentChanged,
                                                              [&] { probe.resizeBeforeAFrame(980 - 10 * resized++); });
    // Sunday already holds one reminder, so the ten overdue ones bring it to 11.
    sample.store.move(overdue, QDate(2026, 12, 13).startOfDay()); // Sunday, the fifth cell
    // The handler holds references to locals and would resize the window again at the undo below,
    // so it is cut off as soon as the move is done.
    QObject::disconnect(onChange);
    ASSERT_GE(resized, 1);
    probe.waitForFrame();
    // Back to the first width, so the checks that follow see the layout the test began with.
    probe.view()->setWidth(1100);
    probe.waitForFrame();
    cells = dayCells();
    ASSERT_EQ(cells.size(), 7);
    // Eleven reminders are past the limit of five dots, so the cell shows five and a single plus.
    EXPECT_EQ(shownInside(cells[4], "loadDot"), 5);
    EXPECT_EQ(shownInside(cells[4], "loadPlus"), 1);
    EXPECT_EQ(cells[4]->property("count").toInt(), 11);
    // Puts the ten back as overdue. Everything below counts on the demo data being as it was at
    // the start.
    sample.store.undo();
    // The undo notice of that move fades out.
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("undoToast")); }));

    // Sections and rows top to bottom, as many as the window shows.
    const QStringList sections = shownTexts(probe, "sectionTitle");
    ASSERT_GE(sections.size(), 4);
    EXPECT_EQ(sections.mid(0, 4), (QStringList{"Overdue", "Today", "Tomorrow", "Friday"}));
    const QStringList rows = shownTexts(probe, "reminderTitle");
    // Ten overdue, three today, two tomorrow and one on Friday make the 16.
    ASSERT_GE(rows.size(), 16);
    EXPECT_EQ(rows.mid(0, 4), (QStringList{"Reply to Orla about the launch email", "Book the dentist", "Renew passport",
                                           "Send Tobi the beta build"}));
    // The first ten rows are the overdue ones, so index 10 is the first row of Today, and three
    // rows cover that section.
    EXPECT_EQ(rows.mid(10, 3),
              (QStringList{"Review Tidepool pricing page", "Standup notes for Thursday", "Pick up dry cleaning"}));
    EXPECT_TRUE(shownTexts(probe, "priorityMarks").size() >= 2); // Renew passport, Invoice Lumen
    EXPECT_EQ(shownTexts(probe, "reminderNotes"), QStringList{"She needs the three-line pitch"});

    // Selecting a row brings up the selection bar; the undo notice follows a change.
    EXPECT_FALSE(ViewProbe::shows(probe.item("selectionBar")));
    EXPECT_FALSE(ViewProbe::shows(probe.item("undoToast")));
    // A plain click selects this row, and the click with Control adds the second one to it. Both
    // go straight to the view model, without the mouse.
    screen->click("demo-r1");
    screen->click("demo-r2", Qt::ControlModifier);
    EXPECT_TRUE(probe.waitFor([&] { return ViewProbe::shows(probe.item("selectionBar")); }));
    EXPECT_EQ(shownTexts(probe, "selectedCount"), QStringList{"2 selected"});
    ASSERT_TRUE(press(probe.item("barComplete")));
    // The notice comes in as the bar goes.
    EXPECT_TRUE(probe.waitFor(
        [&] { return ViewProbe::shows(probe.item("undoToast")) && !ViewProbe::shows(probe.item("selectionBar")); }));
    EXPECT_EQ(shownTexts(probe, "undoLabel"), QStringList{"Completed 2 reminders"});
    // Both completed reminders were overdue, so the count for today stays at 3 while the other two
    // numbers fall by two.
    EXPECT_EQ(shownTexts(probe, "countsLine"), QStringList{"3 today \u00b7 8 overdue \u00b7 21 open"});
    // The two completed reminders were the top two rows, which moves the third one up to first
    // place.
    EXPECT_EQ(shownTexts(probe, "reminderTitle").front(), "Renew passport");
    ASSERT_TRUE(press(probe.item("undoButton")));
    // The notice must go after its own undo too; waiting for that also gives the rows time to come
    // back before the first one is read.
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("undoToast")); }));
    EXPECT_EQ(shownTexts(probe, "reminderTitle").front(), "Reply to Orla about the launch email");
}

TEST_F(RemindersView, ThePlanSheetShowsThePlanByDayAndMovesIt)
{
    ViewProbe probe("RemindersView.qml", {}, QSize(1100, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(press(probe.item("planButton")));
    // Being shown isn't enough, as a sheet may still be on its way in; the wait ends once it is
    // also inside the window.
    ASSERT_TRUE(probe.waitFor([&] { return !hidden(probe, "planSheet") && probe.inside(probe.item("planSheet")); }));
    QQuickItem* sheet = probe.item("planSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(ViewProbe::shows(sheet));
    EXPECT_TRUE(probe.inside(sheet));

    EXPECT_EQ(shownTexts(probe, "planStepperLabel"), QStringList{"Spread over 5 weekdays"});
    // Five weekdays counted from Wednesday skip Saturday and Sunday, so the plan goes from Friday
    // to Monday. Days scrolled out of view are included.
    EXPECT_EQ(shownTexts(probe, "planDay", false), (QStringList{"Today", "Tomorrow", "Friday", "Monday", "Tuesday"}));
    const QStringList entries = shownTexts(probe, "planEntry", false);
    // One entry for each of the ten overdue reminders. They are read as one flat list across the
    // days, from top to bottom.
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries.front(), "Water the olive tree");
    // The fifth to seventh entries, which pins the order in the middle of the plan and not just
    // its first entry.
    EXPECT_EQ(entries.mid(4, 3),
              (QStringList{"Renew passport", "Book the dentist", "Write the App Store description"}));
    QQuickItem* move = probe.item("planMove");
    ASSERT_TRUE(move);
    EXPECT_EQ(ViewProbe::text(move), "Move 10 Reminders");
    EXPECT_TRUE(move->isEnabled());
    EXPECT_TRUE(probe.inside(move)) << where(move);

    // Two weekdays: the preview follows at once.
    QObject* plan = sheet->property("model").value<QObject*>();
    ASSERT_TRUE(plan);
    // Set on the sheet's own model, past the stepper control, so this checks that the preview and
    // the label both follow the model.
    plan->setProperty("days", 2);
    probe.waitForFrame();
    EXPECT_EQ(shownTexts(probe, "planDay", false), (QStringList{"Today", "Tomorrow"}));
    EXPECT_EQ(shownTexts(probe, "planStepperLabel"), QStringList{"Spread over 2 weekdays"});

    ASSERT_TRUE(press(move));
    EXPECT_TRUE(probe.waitFor([&] { return hidden(probe, "planSheet"); }));
    // The label is that of the plan as confirmed, after the change to two days, and names all ten
    // reminders.
    EXPECT_EQ(sample.store.lastChange()->label, "Planned 10 reminders over the next days");
    // Three were due today and five of the ten landed there, which gives 8. With nothing overdue
    // that part of the line is left out, and 23 stay open because planning moves reminders without
    // completing them.
    EXPECT_EQ(shownTexts(probe, "countsLine"), QStringList{"8 today \u00b7 23 open"});
    // With no overdue reminders left there is nothing to plan, so the button goes.
    EXPECT_FALSE(ViewProbe::shows(probe.item("planButton")));
}

TEST_F(RemindersView, TheDatePickSheetOpensOnTomorrowAndMoves)
{
    ViewProbe probe("RemindersView.qml", {}, QSize(1100, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    RemindersViewModel* screen = model(probe);
    screen->click("demo-r1");
    screen->click("demo-r4", Qt::ControlModifier);
    // Asked for one row only, but demo-r4 is part of the selection, so the sheet takes both
    // selected reminders, as its title shows.
    screen->pickDateFor("demo-r4");
    ASSERT_TRUE(
        probe.waitFor([&] { return !hidden(probe, "datePickSheet") && probe.inside(probe.item("datePickSheet")); }));
    QQuickItem* sheet = probe.item("datePickSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(ViewProbe::shows(sheet));
    EXPECT_TRUE(probe.inside(sheet)) << where(sheet);
    EXPECT_EQ(shownTexts(probe, "datePickTitle"), QStringList{"Move 2 Reminders To"});
    EXPECT_EQ(shownTexts(probe, "monthTitle"), QStringList{"December 2026"});
    EXPECT_EQ(shownTexts(probe, "weekdayName").size(), 7);
    const QList<QQuickItem*> days = probe.items("dayButton");
    // Six weeks of seven days, so the grid also holds some days of the neighbouring months.
    ASSERT_EQ(days.size(), 42);
    // Collects every picked cell instead of stopping at the first, so a second picked day, such as
    // a 10 in January, would fail the comparison.
    QStringList picked;
    for (QQuickItem* d : days)
        if (d->property("picked").toBool())
            picked.append(d->property("text").toString());
    EXPECT_EQ(picked, QStringList{"10"}); // tomorrow, Thursday 10 December

    // Cancel keeps the selection and moves nothing.
    ASSERT_TRUE(press(probe.item("pickCancel")));
    EXPECT_TRUE(probe.waitFor([&] { return hidden(probe, "datePickSheet"); }));
    EXPECT_EQ(screen->selectedCount(), 2);
    // No change was recorded at all, so there is nothing for an undo to take back either.
    EXPECT_FALSE(sample.store.lastChange());

    // Picking the 18th and moving.
    screen->pickDateFor("demo-r4");
    ASSERT_TRUE(probe.waitFor([&] { return !hidden(probe, "datePickSheet"); }));
    // Looking by text alone is enough for the 18th: 42 cells less the 31 of December leave 11 for
    // the neighbouring months, too few for either to reach an 18 of its own.
    QQuickItem* eighteenth = nullptr;
    for (QQuickItem* d : probe.items("dayButton"))
        if (d->property("text").toString() == "18")
            eighteenth = d;
    ASSERT_TRUE(eighteenth);
    ASSERT_TRUE(press(eighteenth));
    probe.waitForFrame();
    ASSERT_TRUE(press(probe.item("pickMove")));
    EXPECT_TRUE(probe.waitFor([&] { return hidden(probe, "datePickSheet"); }));
    // Unlike Cancel, a confirmed move clears the selection.
    EXPECT_EQ(screen->selectedCount(), 0);
    // The sheet sets a day and no time: demo-r4 lands at ten o'clock on the 18th, while demo-r1
    // falls at the start of that day.
    EXPECT_EQ(sample.item("demo-r4")->due, QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
    EXPECT_EQ(sample.item("demo-r1")->due, QDate(2026, 12, 18).startOfDay());
    EXPECT_EQ(sample.store.lastChange()->label, "Moved 2 reminders to Fri, Dec 18");
}

TEST(RemindersAccess, AskingMakesTheFolderAndShowsTheReminders)
{
    // Set before anything else, since the texts checked below are English and dates depend on the
    // time zone.
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    TempDir dir;
    // Names a folder inside the temporary directory without making it, which is why the store
    // starts out as notAsked.
    ReminderFolder folder(dir.file("tasks"));
    // Installed before the store is built, because the store is told only to use a folder and not
    // which one.
    ScopedShared<ReminderFolder> folderInstalled(folder);
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);
    ASSERT_EQ(store.access(), RemindersStore::Access::notAsked);

    ViewProbe probe("RemindersView.qml", {}, QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* ask = probe.item("remindersAccessRequest");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(ViewProbe::shows(ask));
    QQuickItem* allow = probe.item("allowRemindersButton");
    ASSERT_TRUE(allow);
    EXPECT_TRUE(probe.inside(allow));
    EXPECT_EQ(ViewProbe::text(allow), "Start Using Reminders");

    ASSERT_TRUE(press(allow));
    // Access may be granted some time after the button is pressed, so the test waits for the
    // store's answer before looking at the disk or the screen.
    ASSERT_TRUE(waitUntil([&] { return store.access() == RemindersStore::Access::granted; }));
    probe.waitForFrame();
    EXPECT_TRUE(QDir(folder.path()).exists());
    EXPECT_EQ(shownTexts(probe, "countsLine"), QStringList{"0 today \u00b7 0 open"});
    // Seven equal texts, so the order within the strip doesn't matter here.
    EXPECT_EQ(shownTexts(probe, "dayCount"), QStringList(7, "Free"));
    // An empty store still shows the Today section, with a line in it that stands in for the rows.
    EXPECT_EQ(shownTexts(probe, "sectionTitle"), QStringList{"Today"});
    EXPECT_EQ(shownTexts(probe, "emptyLine"), QStringList{"Nothing due. Drop reminders here."});
    EXPECT_FALSE(ViewProbe::shows(probe.item("selectionBar")));
}

TEST(RemindersRepeating, ARepeatingRowShowsItsMarkAndDeleteAsksAboutTheSeries)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    files.list("chores", "Chores");
    // This store reads real files and runs on the real date, not the demo day. Due tomorrow, the
    // tasks can't be overdue, and the UTC time zone set above makes the local date agree with the
    // Z times in the files.
    const QDate tomorrow = QDate::currentDate().addDays(1);
    const QByteArray day = tomorrow.toString("yyyyMMdd").toUtf8();
    const QString weekly = files.task("chores", "weekly",
                                      "SUMMARY:Water the plants\r\nDUE:" + day
                                          + "T090000Z\r\n"
                                            "RRULE:FREQ=WEEKLY\r\n");
    // A second task without a repeat rule, to show that the mark isn't put on every row.
    files.task("chores", "once", "SUMMARY:Sweep the porch\r\nDUE:" + day + "T100000Z\r\n");
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);

    ViewProbe probe("RemindersView.qml", {}, QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // The files are read after the store is built, so the rows turn up a little later.
    ASSERT_TRUE(waitUntil([&] { return shownTexts(probe, "reminderTitle").size() == 2; }));
    // One mark, on the repeating row's detail line, after its due text.
    QList<QQuickItem*> marks = probe.items("repeatMark");
    // A row may hold its mark as a hidden item, so only the shown ones count.
    marks.erase(std::remove_if(marks.begin(), marks.end(), [](QQuickItem* i) { return !ViewProbe::shows(i); }),
                marks.end());
    ASSERT_EQ(marks.size(), 1);
    // Climbs from the mark through its visual parents to the row around it, to find out which
    // reminder it belongs to.
    QQuickItem* row = marks[0];
    while (row && row->objectName() != "reminderRow")
        row = row->parentItem();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("reminderId").toString(), "weekly");
    // Picks the due text that overlaps the row and has the same vertical centre as the mark, which
    // means both stand on one line.
    QQuickItem* due = nullptr;
    for (QQuickItem* d : probe.items("dueText"))
        if (ViewProbe::shows(d) && ViewProbe::sceneRect(d).intersects(ViewProbe::sceneRect(row)))
            due = ViewProbe::sceneRect(d).center().y() == ViewProbe::sceneRect(marks[0]).center().y() ? d : due;
    ASSERT_TRUE(due);
    EXPECT_GT(ViewProbe::sceneRect(marks[0]).left(), ViewProbe::sceneRect(due).right());
    EXPECT_TRUE(probe.inside(marks[0]));

    // Delete on it: the question, then this occurrence only.
    RemindersViewModel* screen = qobject_cast<RemindersViewModel*>(probe.view()->property("model").value<QObject*>());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(hidden(probe, "seriesQuestionText"));
    screen->click("weekly");
    // Acts on the selected row. As that reminder repeats, the question comes first and nothing is
    // changed yet.
    screen->deleteCommand();
    ASSERT_TRUE(probe.waitFor([&] { return !hidden(probe, "seriesQuestionText"); }));
    QQuickItem* question = probe.item("seriesQuestionText");
    ASSERT_TRUE(question);
    EXPECT_TRUE(ViewProbe::shows(question));
    EXPECT_TRUE(probe.inside(question));
    EXPECT_EQ(ViewProbe::text(question),
              "\u201cWater the plants\u201d repeats. Complete only this occurrence, or end the whole series?");
    QQuickItem* occurrence = probe.item("completeOccurrence");
    ASSERT_TRUE(occurrence);
    EXPECT_EQ(ViewProbe::text(occurrence), "This Occurrence");
    EXPECT_EQ(ViewProbe::text(probe.item("endSeries")), "Whole Series");
    ASSERT_TRUE(press(occurrence));
    // The rule is weekly, so completing tomorrow's occurrence moves the due date on by seven days
    // and keeps nine o'clock UTC.
    const QDateTime nextWeek(tomorrow.addDays(7), QTime(9, 0), Qt::UTC);
    // While the search finds nothing, value(0) gives a default item whose due date doesn't match,
    // so the wait just goes on.
    ASSERT_TRUE(waitUntil([&] { return store.search("plants", 1).value(0).due == nextWeek; }));
    EXPECT_TRUE(probe.waitFor([&] { return hidden(probe, "seriesQuestionText"); }));
    // Still two: the repeating reminder moved to its next date and was neither removed nor
    // doubled.
    EXPECT_EQ(store.items().size(), 2);
}

// Task files the reminders folder holds but the screen can't read (a FIFO, a
// link to a device, one too large) are named on the screen with why, under
// the week strip; the readable ones still show, and the notice goes once
// the files are mended.
TEST(RemindersUnreadable, TheScreenNamesTheTaskFilesItCouldntRead)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    const QString home = files.list("home", "Home");
    files.task("home", "good", "SUMMARY:Sweep the porch\r\n");
    // An ordinary open of a FIFO for reading blocks until someone writes to it, so a store that
    // simply opened every file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + "/fifo.ics").constData(), 0600), 0);
    // The link leads to a device that never runs out of bytes, so reading it to the end would not
    // finish.
    ASSERT_TRUE(QFile::link("/dev/zero", home + "/zero.ics"));
    // 5 << 20 is 5,242,880 bytes, more than the limit of 4 MiB, which is 4,194,304.
    test::ReminderFiles::write(home + "/huge.ics", "BEGIN:VCALENDAR\r\n" + QByteArray(5 << 20, 'x'));
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);

    ViewProbe probe("RemindersView.qml", {}, QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shownTexts(probe, "unreadableFile").size() == 3; }));
    EXPECT_EQ(shownTexts(probe, "reminderTitle"), QStringList{"Sweep the porch"});
    EXPECT_EQ(shownTexts(probe, "unreadableHeading"),
              QStringList{"3 task files in your reminders folder couldn't be read, so their reminders aren't shown:"});
    // Each line gives the path from the reminders folder and the reason, and the files come in
    // order of name, not in the order they were made.
    EXPECT_EQ(shownTexts(probe, "unreadableFile"),
              (QStringList{"home/fifo.ics: it isn't a regular file", "home/huge.ics: it is larger than 4 MiB",
                           "home/zero.ics: it isn't a regular file"}));
    EXPECT_TRUE(hidden(probe, "unreadableMore"));
    // Below the week strip, above the list, inside the window.
    QQuickItem* notice = probe.item("unreadableNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(probe.inside(notice)) << where(notice);
    // Placed between its neighbours by comparing edges; the half unit in the next check allows for
    // fractions in the layout.
    EXPECT_GE(ViewProbe::sceneRect(notice).top(), ViewProbe::sceneRect(probe.item("weekStrip")).bottom());
    EXPECT_LE(ViewProbe::sceneRect(notice).bottom(), ViewProbe::sceneRect(probe.item("remindersList")).top() + 0.5);

    // A reload lands while the screen is being resized: one file fewer is
    // named, laid out for the new width.
    auto* screen = qobject_cast<RemindersViewModel*>(probe.view()->property("model").value<QObject*>());
    ASSERT_TRUE(screen);
    int resized = 0;
    // Narrows the window while the change is being delivered, to 900 first and 50 less at each
    // further signal.
    const QMetaObject::Connection onReload = QObject::connect(screen, &RemindersViewModel::unreadableChanged,
                                                              [&] { probe.resizeBeforeAFrame(900 - 50 * resized++); });
    ASSERT_TRUE(QFile::remove(home + "/zero.ics"));
    test::await(store.load());
    // Cut off before the second reload, which would otherwise resize the window again.
    QObject::disconnect(onReload);
    ASSERT_GE(resized, 1);
    ASSERT_TRUE(probe.waitFor([&] { return shownTexts(probe, "unreadableFile").size() == 2; }));
    EXPECT_TRUE(probe.inside(notice)) << where(notice);

    // Mended: the notice goes at the next reload.
    for (const char* name : {"/fifo.ics", "/huge.ics"})
        ASSERT_TRUE(QFile::remove(home + name));
    // Only the readable task is left in the folder, so this load finds nothing to report.
    test::await(store.load());
    probe.waitForFrame();
    EXPECT_TRUE(hidden(probe, "unreadableNotice"));
    EXPECT_TRUE(shownTexts(probe, "unreadableFile").isEmpty());
}

// Beyond five files, the rest are counted rather than listed.
TEST(RemindersUnreadable, ManyUnreadableFilesAreCounted)
{
    test::LocaleEnv env("en_US.UTF-8", "UTC");
    test::ReminderFiles files;
    const QString home = files.list("home", "Home");
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(::mkfifo(QFile::encodeName(home + QString("/pipe%1.ics").arg(i)).constData(), 0600), 0);
    RemindersStore store(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> installed(store);

    ViewProbe probe("RemindersView.qml", {}, QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // Waits for any line at all, so the exact number is left to the checks below.
    ASSERT_TRUE(waitUntil([&] { return !shownTexts(probe, "unreadableFile").isEmpty(); }));
    EXPECT_EQ(shownTexts(probe, "unreadableFile").size(), 5);
    EXPECT_EQ(shownTexts(probe, "unreadableFile").value(0), "home/pipe0.ics: it isn't a regular file");
    // Seven files less the five listed leave two, while the heading still gives the full seven.
    EXPECT_EQ(shownTexts(probe, "unreadableMore"), QStringList{"and 2 more"});
    EXPECT_EQ(shownTexts(probe, "unreadableHeading"),
              QStringList{"7 task files in your reminders folder couldn't be read, so their reminders aren't shown:"});
}

TEST_F(RemindersView, TheListsMenuShowsEveryListAndHidesTheOneUnticked)
{
    ViewProbe probe("RemindersView.qml", {}, QSize(1100, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    RemindersViewModel* screen = model(probe);
    ASSERT_TRUE(screen);
    QObject* menu = probe.view()->findChild<QObject*>("listsMenu");
    ASSERT_TRUE(menu);
    // The expected names come from the view model, so the menu is compared with the model and not
    // with names written out here.
    QStringList names;
    for (const QVariant& l : screen->listsMenu())
        names.append(l.toMap().value("name").toString());
    // The first list is hidden and the last must stay shown, so there have to be two different
    // ones.
    ASSERT_GE(names.size(), 2);
    const auto toggles = [&] {
        QList<QQuickItem*> items = probe.items("listToggle");
        items.erase(std::remove_if(items.begin(), items.end(), [](QQuickItem* i) { return !ViewProbe::shows(i); }),
                    items.end());
        std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return ViewProbe::sceneRect(a).y() < ViewProbe::sceneRect(b).y();
        });
        return items;
    };

    QMetaObject::invokeMethod(menu, "open");
    probe.waitForFrame();
    EXPECT_EQ(shownTexts(probe, "listToggle", false), names);
    for (QQuickItem* t : toggles())
        EXPECT_TRUE(t->property("checked").toBool()) << qPrintable(ViewProbe::text(t));

    const int before = screen->rows()->rowCount();
    // A real click at the middle of the first entry, through the window, so it also tests that the
    // entry can be hit where it is drawn.
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, ViewProbe::sceneRect(toggles().front()).center().toPoint());
    probe.waitForFrame();
    EXPECT_FALSE(screen->listsMenu().front().toMap().value("shown").toBool());
    // Opened again, as the click may have closed the menu, and the toggles are then looked up
    // anew.
    QMetaObject::invokeMethod(menu, "open");
    probe.waitForFrame();
    const QList<QQuickItem*> after = toggles();
    ASSERT_EQ(after.size(), names.size());
    EXPECT_FALSE(after.front()->property("checked").toBool());
    // The last list is still ticked, so the click changed one list and not all of them.
    EXPECT_TRUE(after.back()->property("checked").toBool());
    EXPECT_LT(screen->rows()->rowCount(), before) << "the list's reminders are hidden";
}
