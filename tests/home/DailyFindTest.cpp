// The daily find: usual hour, next time, choice, bookkeeping and scheduling
// through a notifier that records what it is asked.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/LocaleEnv.h"
#include "home/DailyFind.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// The zone is the system's, so the hours given here are local ones, and the tests that call this
// compare local hours. The month is fixed at March 2026, so `day` has to stay within 1 to 31.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::systemTimeZone());
}

// The modified date starts equal to the created one; a test that needs them apart sets `modified`
// afterwards, as connection() does.
Note note(const QString& id, const QString& title, const QDateTime& created)
{
    Note n;
    n.id = id;
    n.title = title;
    n.created = created;
    n.modified = created;
    return n;
}

// Makes one note per listed hour, at half past. The days run from 1 to 20 and then wrap, so the
// twenty-first note is on day 1 again.
QList<Note> createdAt(const QList<int>& hours)
{
    QList<Note> out;
    for (int i = 0; i < hours.size(); ++i)
        out.append(note(QString::number(i), "n", at(1 + i % 20, hours[i], 30)));
    return out;
}

// Stands in for the system's notifier. Adds and removes go into one list, so a test can check
// their order as well as their number; the content and time kept are those of the latest add. An
// add reports success in every case, and a refusal is played by setting `allowed` to false.
class RecordingNotifier final : public DailyFindNotifier {
public:
    bool allowed = true;
    QStringList calls;
    Content lastContent;
    QDateTime lastAt;
    QCoro::Task<bool> authorised() override { co_return allowed; }
    QCoro::Task<bool> add(QString id, Content content, QDateTime when) override
    {
        calls.append("add " + id);
        lastContent = content;
        lastAt = when;
        co_return true;
    }
    void remove(const QString& id) override { calls.append("remove " + id); }
};

// The order of the members matters: the settings need the folder's path, and each ScopedShared
// needs the object it refers to. `find` comes last, so it is built after the settings and notifier
// are in place and destroyed before them.
class DailyFindTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    RecordingNotifier notifier;
    ScopedShared<DailyFindNotifier> useNotifier{notifier};
    DailyFind find;

    static Discovery::Connection connection(const QString& recent, const QString& older)
    {
        Note o = note(older, "Old " + older, at(1, 10));
        // The created date is in 2026 and only the modified date is in 2021, so a title saying
        // "March 2021" shows that the modified date was used.
        o.modified = QDateTime(QDate(2021, 3, 4), QTime(10, 0), QTimeZone::systemTimeZone());
        return {note(recent, "New " + recent, at(2, 10)), o};
    }
};

// Nine notes at 22 give 9, the hour used when there are too few to go by; ten are enough. Hours
// outside 8 to 20 are brought to the nearer end: 6 becomes 8 and 23 becomes 20. With four notes
// each at 14 and 10, the earlier hour wins.
TEST(DailyFindHour, UsualHourTable)
{
    QList<int> ties{14, 14, 14, 14, 10, 10, 10, 10, 15, 16};
    const struct {
        QList<int> hours;
        int expected;
    } cases[] = {
        {QList<int>(9, 22), 9}, {QList<int>(10, 6), 8}, {QList<int>(10, 23), 20}, {ties, 10}, {QList<int>(10, 13), 13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DailyFind::usualHour(createdAt(c.hours)), c.expected) << c.hours.size() << " notes";
}

TEST(DailyFindHour, OnlyTheNewest300Count)
{
    QList<Note> notes;
    for (int i = 0; i < 300; ++i)
        notes.append(note(QString::number(i), "n", QDateTime(QDate(2026, 1, 1), QTime(11, 0)).addDays(i)));
    // These 400 days end in February 2021, so each of these notes is older than the 300 above.
    // Counted together, 15 would win by 400 to 300.
    for (int i = 0; i < 400; ++i)
        notes.append(note("old" + QString::number(i), "n", QDateTime(QDate(2020, 1, 1), QTime(15, 0)).addDays(i)));
    EXPECT_EQ(DailyFind::usualHour(notes), 11);
}

TEST_F(DailyFindTest, NextFireDateTable)
{
    // A find goes out at seven minutes past the hour and needs more than 600 s of lead. At 9:00
    // only 420 s remain, so it moves to the next day; at 8:50 there are 1020 s, so it stays.
    EXPECT_EQ(find.nextFireDate(9, at(10, 9, 0)), at(11, 9, 7));
    EXPECT_EQ(find.nextFireDate(9, at(10, 8, 50)), at(10, 9, 7));
    EXPECT_EQ(find.nextFireDate(9, at(10, 8, 57)), at(11, 9, 7)); // exactly 600 s is not enough
    // A find already went out on the 10th, so the 11th is next, although 7:00 leaves more than two
    // hours of lead.
    settings.setDouble("dailyFind.last", double(at(10, 6).toSecsSinceEpoch()));
    EXPECT_EQ(find.nextFireDate(9, at(10, 7, 0)), at(11, 9, 7));
}

TEST_F(DailyFindTest, PickSkipsUsedPairsAndOlderNotes)
{
    settings.setStringList("dailyFind.sent", {"r1o1"});
    // The pair r3o2 is new, but its older note has been sent before, which is enough to pass it
    // over. That leaves r4o4.
    settings.setStringList("dailyFind.olderSent", {"o2"});
    const auto chosen = find.pick({connection("r1", "o1"), connection("r3", "o2"), connection("r4", "o4")});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->connection.id(), "r4o4");
    EXPECT_EQ(chosen->content.title, "From your notes, March 2021");
    EXPECT_EQ(chosen->content.body, "“Old o4” connects to “New r4”, which you just wrote.");
    // The note to open is the older one; activated() reads this same key.
    EXPECT_EQ(chosen->content.userInfo.value("note").toString(), "o4");
    EXPECT_EQ(chosen->content.userInfo.value("pair").toString(), "r4o4");
    EXPECT_FALSE(find.pick({connection("r1", "o1")}));
}

TEST_F(DailyFindTest, DeliveredFindMovesIntoCappedSentLists)
{
    QStringList full;
    for (int i = 0; i < 300; ++i)
        full.append("p" + QString::number(i));
    settings.setStringList("dailyFind.sent", full);
    // The half second puts the due time between the two calls below: 1000 is too early and 1001 is
    // late enough. The list is already at its cap of 300, so adding this pair pushes out "p0", the
    // oldest entry.
    settings.setMap("dailyFind.pending", {{"pair", "rxoy"}, {"older", "oy"}, {"at", 1000.5}});
    find.recordDelivered(QDateTime::fromSecsSinceEpoch(1000));
    EXPECT_TRUE(settings.contains("dailyFind.pending")); // not yet due
    find.recordDelivered(QDateTime::fromSecsSinceEpoch(1001));
    const QStringList sent = settings.stringListValue("dailyFind.sent");
    EXPECT_EQ(sent.size(), 300);
    EXPECT_EQ(sent.front(), "p1");
    EXPECT_EQ(sent.back(), "rxoy");
    EXPECT_EQ(settings.stringListValue("dailyFind.olderSent"), QStringList{"oy"});
    // What is kept is the time the find was due, not the time it was recorded.
    EXPECT_EQ(settings.doubleValue("dailyFind.last", 0), 1000.5);
    EXPECT_FALSE(settings.contains("dailyFind.pending"));
}

TEST_F(DailyFindTest, ScheduleAddsTheRequestAndWritesThePendingRecord)
{
    test::await(find.scheduleIfNeeded({connection("r1", "o1")}, {}));
    // The earlier request is withdrawn before the new one is added, both under the same id.
    EXPECT_EQ(notifier.calls, (QStringList{"remove daily-find", "add daily-find"}));
    // No clock is set here, so the day depends on when the test runs and only the time of day can
    // be compared.
    EXPECT_EQ(notifier.lastAt.time(), QTime(9, 7));
    const QVariantMap pending = settings.mapValue("dailyFind.pending");
    EXPECT_EQ(pending.value("pair").toString(), "r1o1");
    EXPECT_EQ(pending.value("older").toString(), "o1");
    EXPECT_EQ(pending.value("at").toDouble(), double(notifier.lastAt.toMSecsSinceEpoch()) / 1000.0);
}

TEST_F(DailyFindTest, AStartMinutesBeforeAnArmedFindStillSendsItThatDay)
{
    // Armed for 09:07 by an earlier run; the program starts, and Discover
    // refreshes, at 09:01.
    const QVariantMap armed{{"pair", "r1o1"}, {"older", "o1"}, {"at", double(at(10, 9, 7).toSecsSinceEpoch())}};
    QDateTime clock = at(10, 9, 1);
    // The lambda reads `clock` by reference, so each later assignment changes the time `find`
    // sees.
    find.setClock([&clock] { return clock; });
    const struct {
        const char* what;
        QList<Discovery::Connection> connections;
        QDateTime expected;
    } cases[] = {
        {"the same find keeps its time", {connection("r1", "o1")}, at(10, 9, 7)},
        {"a new find stays on the armed day", {connection("r2", "o2")}, at(10, 9, 7)},
    };
    for (const auto& c : cases) {
        // Each run writes its own pending record, so the armed one is put back before each case.
        // At 9:01 only 360 s remain until 9:07, too few for a new find; it is the armed record
        // that keeps the day.
        settings.setMap("dailyFind.pending", armed);
        test::await(find.scheduleIfNeeded(c.connections, {}));
        EXPECT_EQ(notifier.lastAt, c.expected) << c.what;
        EXPECT_EQ(settings.mapValue("dailyFind.pending").value("at").toDouble(), double(c.expected.toSecsSinceEpoch()))
            << c.what;
    }
    EXPECT_EQ(find.nextFireDate(9), at(10, 9, 7));

    // Once it has fired it is recorded, and the next one goes to the next day.
    clock = at(10, 9, 8);
    // The find armed for 9:07 is now past, so this call first moves it to the sent list and then
    // plans the new one. The list holds r2o2 alone, because the second case above had replaced
    // r1o1 before it was due.
    test::await(find.scheduleIfNeeded({connection("r3", "o3")}, {}));
    EXPECT_EQ(notifier.lastAt, at(11, 9, 7));
    EXPECT_EQ(settings.stringListValue("dailyFind.sent"), QStringList{"r2o2"});

    // With nothing armed, the lead of ten minutes still holds.
    settings.remove("dailyFind.pending");
    settings.remove("dailyFind.last");
    clock = at(12, 9, 1);
    test::await(find.scheduleIfNeeded({connection("r4", "o4")}, {}));
    EXPECT_EQ(notifier.lastAt, at(13, 9, 7));
}

TEST_F(DailyFindTest, NothingScheduledWhenOffRefusedOrNothingLeft)
{
    settings.setBool("dailyFind.on", false);
    test::await(find.scheduleIfNeeded({connection("r1", "o1")}, {}));
    settings.setBool("dailyFind.on", true);
    notifier.allowed = false;
    test::await(find.scheduleIfNeeded({connection("r1", "o1")}, {}));
    notifier.allowed = true;
    test::await(find.scheduleIfNeeded({}, {}));
    // In each of the three cases the earlier request is withdrawn and nothing is added in its
    // place.
    EXPECT_EQ(notifier.calls, (QStringList{"remove daily-find", "remove daily-find", "remove daily-find"}));
    EXPECT_FALSE(settings.contains("dailyFind.pending"));
}

TEST_F(DailyFindTest, LaunchArmsAFindStillDue)
{
    // The real time is used because no clock is set; an hour ahead keeps the find due for the
    // whole test.
    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    settings.setMap("dailyFind.pending", {{"pair", "r1o1"},
                                          {"older", "o1"},
                                          {"at", double(later.toSecsSinceEpoch())},
                                          {"title", "From your notes, March 2021"},
                                          {"body", "b"}});
    test::await(find.armPending());
    EXPECT_EQ(notifier.calls, QStringList{"add daily-find"});
    // The pending record has no "note" entry; the id comes from its "older" entry.
    EXPECT_EQ(notifier.lastContent.userInfo.value("note").toString(), "o1");
    EXPECT_EQ(notifier.lastAt.toSecsSinceEpoch(), later.toSecsSinceEpoch());

    // A find of an earlier day that passed while the program was closed is
    // left to the bookkeeping.
    notifier.calls.clear();
    QVariantMap old = settings.mapValue("dailyFind.pending");
    old["at"] = double(QDateTime::currentDateTime().addDays(-2).toSecsSinceEpoch());
    settings.setMap("dailyFind.pending", old);
    test::await(find.armPending());
    EXPECT_TRUE(notifier.calls.isEmpty());
}

TEST_F(DailyFindTest, ActivationOpensTheNoteWhenThereIsOne)
{
    QStringList opened;
    QObject::connect(&find, &DailyFind::openNote, [&opened](const QString& id) { opened.append(id); });
    find.activated({{"note", "o1"}});
    // A value that is not a string is not converted to "5": the signal is still sent, with an
    // empty id.
    find.activated({{"note", 5}});
    EXPECT_EQ(opened, (QStringList{"o1", ""}));
}

TEST_F(DailyFindTest, TheTitleWritesMonthAndYearAsTheLocaleDoes)
{
    const struct {
        const char* locale;
        const char* title;
    } cases[] = {
        {"en_US.UTF-8", "From your notes, March 2021"},
        {"de_DE.UTF-8", "From your notes, März 2021"},
        {"ja_JP.UTF-8", "From your notes, 2021年3月"},
        {"lt_LT.UTF-8", "From your notes, 2021 m. kovas"},
    };
    for (const auto& c : cases) {
        // The locale is set before the title is made, since the month's name and the order of
        // month and year come from it. The words around them stay in English.
        test::LocaleEnv env(c.locale, "UTC");
        EXPECT_EQ(DailyFind::content(connection("r", "o")).title, QString::fromUtf8(c.title)) << c.locale;
    }
}

} // namespace
} // namespace kestrin
