// The reminders store over the sample reminders: counts, labels and undo of
// each change, failures, search, access, and reloads that finish out of order.
#include "SampleStore.h"

#include "base/Shared.h"
#include "notes/bridge/Pause.h"
#include "reminders/DemoReminders.h"
#include "reminders/ReminderCounts.h"
#include "platform/reminders/ReminderFolder.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace std::chrono_literals;
using test::SampleStore;

namespace {

// Runs RemindersStore against sample reminders and against a folder, checking what it reports
// after changes, undo, searches and loads. The TEST_P cases run once for each entry in
// test::kDays, and SampleStore supplies the store together with the matching moment. A change
// shows in lastChange() straight away, while the tests call reload() before they look at the
// items. The last tests build a store directly, to control when its backend answers or which
// folder it uses.
class StoreOnAWednesday : public ::testing::TestWithParam<test::Day> {};

// Keeps the store's order, so a test can check a reminder's position as well as its presence.
QStringList ids(const QList<RItem>& items)
{
    QStringList out;
    for (const RItem& r : items)
        out.append(r.id);
    return out;
}

} // namespace

TEST_P(StoreOnAWednesday, CountsTheSamples)
{
    SampleStore s(GetParam());
    EXPECT_EQ(s.store.access(), RemindersStore::Access::granted);
    ASSERT_EQ(s.store.lists().size(), 4);
    // Today and overdue make 13 of the 23; the other ten are due later or have no date, and count
    // only as open.
    EXPECT_EQ(ReminderCounts::of(s.store.items(), s.now).line(), "3 today \u00b7 10 overdue \u00b7 23 open");
    EXPECT_EQ(ReminderCounts{}.line(), "0 today \u00b7 0 open");
}

TEST_P(StoreOnAWednesday, LabelsEachChangeAndUndoesIt)
{
    SampleStore s(GetParam());
    const QDateTime tomorrow = RemindersStore::dayStart(1, s.now);

    s.store.complete({"demo-r2"});
    // A single reminder is named by its title, several by their number.
    EXPECT_EQ(s.store.lastChange()->label, "Completed \u201cBook the dentist\u201d");
    s.reload();
    EXPECT_EQ(s.item("demo-r2"), nullptr);
    // Clears lastChange() at once, before any reload.
    s.store.undo();
    EXPECT_FALSE(s.store.lastChange());
    s.reload();
    EXPECT_EQ(ids(s.store.items()).indexOf("demo-r2"), 1); // back in its old place

    // Three ids in one call make one change: 23 drops to 20, and a single undo brings all three
    // back.
    s.store.complete({"demo-r1", "demo-r2", "demo-r3"});
    EXPECT_EQ(s.store.lastChange()->label, "Completed 3 reminders");
    s.reload();
    EXPECT_EQ(s.store.items().size(), 20);
    s.store.undo();
    s.reload();
    EXPECT_EQ(s.store.items().size(), 23);
    s.store.undo(); // nothing left to undo
    s.reload();
    EXPECT_EQ(s.store.items().size(), 23);

    // Copied by value, because item() returns a pointer and the old state is compared after two
    // reloads.
    const RItem before4 = *s.item("demo-r4");
    const RItem before12 = *s.item("demo-r12");
    // An empty date removes the due date. Undo has to give each reminder back its own date and
    // time, which the comparison of whole items below checks.
    s.store.move({"demo-r4", "demo-r12"}, std::nullopt);
    EXPECT_EQ(s.store.lastChange()->label, "Moved 2 reminders to No date");
    s.reload();
    EXPECT_FALSE(s.item("demo-r4")->due);
    s.store.undo();
    s.reload();
    EXPECT_EQ(*s.item("demo-r4"), before4);
    EXPECT_EQ(*s.item("demo-r12"), before12); // 17:00 again

    s.store.move({"demo-r13"}, tomorrow);
    EXPECT_EQ(s.store.lastChange()->label, "Moved \u201cReview Tidepool pricing page\u201d to Tomorrow");
    // The sample backend accepts a list id that doesn't exist. With no list name to show, the
    // label falls back to "Moved to list".
    s.store.moveToList({"demo-r1"}, "nowhere");
    EXPECT_EQ(s.store.lastChange()->label, "Moved to list");
    s.store.moveToList({"demo-r1"}, "errands");
    EXPECT_EQ(s.store.lastChange()->label, "Moved to Errands");
    s.store.undo();
    s.reload();
    EXPECT_EQ(s.item("demo-r1")->listID, "nowhere"); // only the last change is undone

    // With no list given, the reminder goes to "home". The search test below relies on this too.
    const std::optional<RItem> milk = s.store.create("Buy milk", RemindersStore::dayStart(0, s.now), std::nullopt);
    ASSERT_TRUE(milk);
    EXPECT_EQ(milk->id, "demo-r123");
    EXPECT_EQ(milk->listID, "home");
    EXPECT_EQ(s.store.lastChange()->label, "Added \u201cBuy milk\u201d");
    s.reload();
    EXPECT_NE(s.item("demo-r123"), nullptr);
    s.store.undo(); // completes it: nothing is deleted
    s.reload();
    EXPECT_EQ(s.item("demo-r123"), nullptr);
}

// A batch is applied one id at a time and isn't rolled back. After the failure "demo-r1" stays
// completed, but lastChange() still describes "demo-r5".
TEST_P(StoreOnAWednesday, AFailedChangeKeepsTheLastUndoAndStopsAtTheFailure)
{
    SampleStore s(GetParam());
    s.store.complete({"demo-r5"});
    const QString label = s.store.lastChange()->label;
    s.store.complete({"demo-r1", "ghost", "demo-r2"});
    EXPECT_EQ(s.store.error(), "Not found");
    EXPECT_EQ(s.store.lastChange()->label, label);
    s.reload();
    EXPECT_EQ(s.item("demo-r1"), nullptr); // changed before the failure
    EXPECT_NE(s.item("demo-r2"), nullptr); // never reached

    // One unknown id the backend accepts has an empty title and no undo of its own.
    s.store.complete({"demo-r1"}); // already completed: not among items
    // The title comes from the loaded items, and "demo-r1" is no longer among them, so the quotes
    // are empty.
    EXPECT_EQ(s.store.lastChange()->label, "Completed \u201c\u201d");
}

TEST_P(StoreOnAWednesday, SearchFindsEveryWordInAnyFieldIgnoringCaseAndAccents)
{
    SampleStore s(GetParam());
    // All words must match, in any order, but each may match in a different field. A blank query
    // finds nothing rather than everything.
    const std::pair<QString, QStringList> cases[] = {
        {"DENTIST book", {"demo-r2"}},
        {"errands passport", {"demo-r3"}}, // through the list's name
        {"three-line", {"demo-r1"}},       // through the notes
        {"zebra", {}},
        {"", {}},
        {" \t ", {}},
        {"calm TECHNOLOGY", {"demo-r21"}},
    };
    for (const auto& [query, want] : cases)
        EXPECT_EQ(ids(s.store.search(query, 8)), want) << query.toStdString();

    // Neither reminder has a date or a list, so both land in "home" and turn up last in the search
    // for it below.
    s.store.create("Caf\u00e9 cr\u00e8me", std::nullopt, std::nullopt);
    s.store.create("Resume", std::nullopt, std::nullopt);
    s.reload();
    // Accents are ignored on both sides: a plain query finds accented text, and an accented query
    // finds plain text.
    EXPECT_EQ(ids(s.store.search("cafe CREME", 8)), QStringList{"demo-r123"});
    EXPECT_EQ(ids(s.store.search("r\u00e9sum\u00e9", 8)), QStringList{"demo-r124"});

    // Earliest due first, undated last in the order of items, then the limit.
    const QList<RItem> home = s.store.search("home", 100);
    QStringList undated;
    // Only neighbouring dated items are compared, which is enough because the second check allows
    // no dated item after an undated one.
    for (qsizetype i = 0; i < home.size(); ++i) {
        if (i > 0 && home[i - 1].due && home[i].due) {
            EXPECT_LE(*home[i - 1].due, *home[i].due);
        }
        if (!home[i].due) {
            undated.append(home[i].id);
        } else {
            EXPECT_TRUE(undated.isEmpty()) << "a dated reminder after an undated one";
        }
    }
    EXPECT_EQ(undated, (QStringList{"demo-r21", "demo-r22", "demo-r123", "demo-r124"}));
    EXPECT_EQ(s.store.search("home", 3).size(), 3);
}

TEST_P(StoreOnAWednesday, CompletedDatesAreTheMadeUpHistory)
{
    SampleStore s(GetParam());
    const QList<QDateTime> dates = test::await(s.store.backend()->completedDates(QDateTime()));
    ASSERT_EQ(dates.size(), 94);
    // Takes an offset in days from the test's own day, so the expected history moves with the
    // parameter.
    auto at10 = [&](int n) { return QDateTime(s.day(n), QTime(10, 0)); };
    // Newest first: one on the day itself, four the day before, then three from the day before
    // that.
    const QList<QDateTime> first{at10(0), at10(-1), at10(-1), at10(-1), at10(-1), at10(-2), at10(-2), at10(-2)};
    EXPECT_EQ(dates.mid(0, 8), first);
}

// The names depend on the order of test::kDays. GoogleTest requires unique names, so a third day
// would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Zones, StoreOnAWednesday, ::testing::ValuesIn(test::kDays),
                         [](const auto& info) { return info.index == 0 ? "UTC" : "Santiago"; });

namespace {

// The sample backend with its fetches held back: each call waits the next
// delay before it hands back what it read when called.
class StaggeredReminders : public DemoReminders {
public:
    using DemoReminders::DemoReminders;
    // Used up from the front, one for each items() call; once empty, calls wait 0 ms.
    QList<int> delays;
    QCoro::Task<QList<RItem>> items() override
    {
        const int delay = delays.isEmpty() ? 0 : delays.takeFirst();
        QCoro::Task<QList<RItem>> now = DemoReminders::items();
        // The read must finish before the pause. Pausing first would let the older load see the
        // newer state, and the test could no longer produce a stale answer.
        const QList<RItem> snapshot = co_await now;
        co_await pause(std::chrono::milliseconds(delay));
        co_return snapshot;
    }
};

} // namespace

TEST(RemindersStore, AnOlderReloadFinishingLastNeverOverwritesANewerOne)
{
    RemindersStore store(RemindersStore::Source::sample);
    auto backend = std::make_shared<StaggeredReminders>();
    // One delay for each load in turn: the first at once, the older after 300 ms, the newer at
    // once.
    backend->delays = {0, 300, 0};
    // The factory hands out the same object the test holds, so the test can change reminders
    // behind the store's back.
    store.setBackendFactory([backend] { return backend; });
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 23);

    QCoro::Task<> older = store.load(); // reads 23, answers late
    backend->complete("demo-r2", true);
    QCoro::Task<> newer = store.load(); // reads 22, answers first
    // Awaited first, so the store already holds 22 items when the older load arrives with its 23,
    // which must be dropped.
    test::await(std::move(newer));
    EXPECT_EQ(store.items().size(), 22);
    test::await(std::move(older));
    EXPECT_EQ(store.items().size(), 22);
}

TEST(RemindersStore, WithoutAccessNothingLoadsAndSearchFindsNothing)
{
    test::TempDir dir;
    // A plain file where the folder should be means access is denied; a path with nothing there
    // means it hasn't been asked for.
    QFile blocker(dir.file("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::pair<QString, RemindersStore::Access> cases[] = {
        {dir.file("missing"), RemindersStore::Access::notAsked},
        {dir.file("not-a-folder"), RemindersStore::Access::denied},
    };
    for (const auto& [path, access] : cases) {
        ReminderFolder folder(path);
        // Declared after the folder and before the store, so the store is destroyed first and the
        // folder last.
        ScopedShared<ReminderFolder> installed(folder);
        RemindersStore store(RemindersStore::Source::folder);
        test::await(store.load());
        EXPECT_EQ(store.access(), access);
        EXPECT_TRUE(store.items().isEmpty());
        EXPECT_FALSE(store.backend());
        EXPECT_TRUE(store.search("anything", 8).isEmpty());
        EXPECT_FALSE(store.create("x", std::nullopt, std::nullopt)); // no backend: nothing, no message
        EXPECT_FALSE(store.error());
    }
}

TEST(RemindersStore, AskingMakesTheFolderAndLoads)
{
    test::TempDir dir;
    ReminderFolder folder(dir.file("tasks"));
    ScopedShared<ReminderFolder> installed(folder);
    RemindersStore store(RemindersStore::Source::folder);
    EXPECT_EQ(store.access(), RemindersStore::Access::notAsked);
    // Before this the path doesn't exist, which is why access starts as notAsked.
    test::await(store.requestAccess());
    EXPECT_EQ(store.access(), RemindersStore::Access::granted);
    EXPECT_TRUE(store.backend());
    // Masks the two read bits, so the check fails if either group or others can read the folder.
    EXPECT_EQ(QFileInfo(dir.file("tasks")).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST(RemindersStore, FocusIsOnlyWhatOthersSet)
{
    RemindersStore store(RemindersStore::Source::sample);
    // Set before loading, so it has to survive both the load and the completion of a different
    // reminder.
    store.setFocus(QString("demo-r4"));
    test::await(store.load());
    store.complete({"demo-r1"});
    EXPECT_EQ(store.focus(), "demo-r4");
    // A null string clears the focus to an empty optional, not to an empty id.
    store.setFocusText(QString());
    EXPECT_FALSE(store.focus());
}
