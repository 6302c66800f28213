// Reminders that remind: the alarms a task file carries (and a peer's
// acknowledgements and snoozes) read from real VTODO files, announced once
// through a fake notification service on a private session bus, with the
// alarms that rang while Kestrin was closed announced together at the next
// start, and the files only ever read, except by the "Mark as Done" button.
#include "base/Settings.h"
#include "base/Shared.h"
#include "platform/notifications/NotificationPermission.h"
#include "platform/notifications/ReminderNotifier.h"
#include "platform/reminders/ReminderAlarms.h"
#include "platform/reminders/ReminderFiles.h"
#include "platform/reminders/VTodoFile.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using State = NotificationPermission::State;

// All moments in UTC; the test programs run with TZ=UTC.
QDateTime utc(int day, int hour, int minute) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC); }

QByteArray calendar(const QByteArray& todo)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Call\r\n" + todo
           + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

struct MomentsCase {
    const char* name;
    QByteArray todo;
    QList<QDateTime> moments;
};

TEST(ReminderAlarmMoments, EachShapeOfAlarmPeersWrite)
{
    const QByteArray due = "DUE:20260310T120000Z\r\n";
    const QList<MomentsCase> cases = {
        {"none", due, {}},
        {"absolute",
         due + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DATE-TIME:20260310T113000Z\r\nEND:VALARM\r\n",
         {utc(10, 11, 30)}},
        // RELATED=END counts from the due date; a VTODO's start is DTSTART.
        {"before due",
         due + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT15M\r\nEND:VALARM\r\n",
         {utc(10, 11, 45)}},
        {"after start",
         "DTSTART:20260310T080000Z\r\n" + due + "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:PT1H\r\nEND:VALARM\r\n",
         {utc(10, 9, 0)}},
        {"no start: from due",
         due + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n",
         {utc(10, 11, 0)}},
        {"two, in order",
         due
             + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-P1D\r\nEND:VALARM\r\n",
         {utc(9, 12, 0), utc(10, 12, 0)}},
        // Acknowledged (RFC 9074) at or after its moment: it rang elsewhere.
        {"acknowledged",
         due + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nACKNOWLEDGED:20260310T115100Z\r\nEND:VALARM\r\n",
         {}},
        {"acknowledged earlier",
         due + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nACKNOWLEDGED:20260301T000000Z\r\nEND:VALARM\r\n",
         {utc(10, 11, 50)}},
        // Thunderbird's marks on the task.
        {"last acknowledged",
         due + "X-MOZ-LASTACK:20260310T115500Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n",
         {}},
        {"snoozed",
         due
             + "X-MOZ-LASTACK:20260310T115500Z\r\nX-MOZ-SNOOZE-TIME:20260310T130000Z\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n",
         {utc(10, 13, 0)}},
    };
    for (const MomentsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VTodoFile::Parsed parsed = VTodoFile::parse(calendar(c.todo));
        ASSERT_TRUE(parsed.file) << parsed.problem.toStdString();
        EXPECT_EQ(parsed.file->alarmMoments(), c.moments);
    }
}

TEST(ReminderAlarmMoments, ARepeatingTaskRingsForItsCurrentOccurrence)
{
    // The 9th was completed by a peer (an override); the 10th is current.
    const QByteArray text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:r1\r\nSUMMARY:Pills\r\n"
        "DTSTART:20260309T080000Z\r\nDUE:20260309T090000Z\r\nRRULE:FREQ=DAILY\r\n"
        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT5M\r\nEND:VALARM\r\nEND:VTODO\r\n"
        "BEGIN:VTODO\r\nUID:r1\r\nRECURRENCE-ID:20260309T080000Z\r\nSTATUS:COMPLETED\r\n"
        "COMPLETED:20260309T085000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const VTodoFile::Parsed parsed = VTodoFile::parse(text);
    ASSERT_TRUE(parsed.file) << parsed.problem.toStdString();
    EXPECT_EQ(parsed.file->alarmMoments(), (QList<QDateTime>{utc(10, 8, 55)}));
}

class ReminderAlarmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
        ASSERT_TRUE(service.start(bus.connect(QStringLiteral("fake-notifications"))));
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("kestrin")));
        notifier = std::make_unique<ReminderNotifier>(*client);
        NotificationPermission::set(settings, State::allowed);
        files.list("work", "Work");
        files.list("home", "Home");
    }
    // A run of the application: the schedule over the folder, at `now`.
    std::unique_ptr<ReminderAlarms> run()
    {
        auto alarms = std::make_unique<ReminderAlarms>(files.folder, *notifier, files.dir.file("alarms.json"));
        alarms->setClock([this] { return now; });
        QSignalSpy checked(alarms.get(), &ReminderAlarms::checked);
        alarms->start();
        // A read that ends before it is awaited announces within start().
        EXPECT_TRUE(checked.count() > 0 || checked.wait(10000));
        return alarms;
    }
    void look(ReminderAlarms& alarms)
    {
        QSignalSpy checked(&alarms, &ReminderAlarms::checked);
        alarms.check();
        EXPECT_TRUE(checked.count() > 0 || checked.wait(10000));
        settle();
    }
    // Lets the replies carrying the notifications' ids arrive.
    static void settle()
    {
        test::waitUntil([] { return false; }, 300);
    }
    QStringList summaries() const
    {
        QStringList out;
        for (const auto& s : service.shown)
            out.append(s.summary);
        return out;
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    test::ReminderFiles files;
    test::PrivateBus bus;
    test::FakeNotificationService service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<ReminderNotifier> notifier;
    QDateTime now = utc(10, 11, 0);
};

TEST_F(ReminderAlarmsTest, DueRemindersAreAnnouncedOnceWithTitleListAndActions)
{
    // Two reminders due a minute ahead, one with an alarm of its own half a
    // minute before.
    const QByteArray alarm =
        "DUE:20260310T110100Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT30S\r\nEND:VALARM\r\n";
    const QString withAlarm = files.task("work", "a1", "SUMMARY:Send the <b>invoice</b>\r\n" + alarm);
    const QString plain = files.task("home", "p1", "SUMMARY:Water the plants\r\nDUE:20260310T110100Z\r\n");
    files.task("home", "done",
               "SUMMARY:Done already\r\nDUE:20260310T110100Z\r\nSTATUS:COMPLETED\r\n"
               "COMPLETED:20260310T100000Z\r\n");
    files.task("home", "later", "SUMMARY:Tomorrow\r\nDUE:20260311T110100Z\r\n");
    const QByteArray before = test::ReminderFiles::read(withAlarm);

    std::unique_ptr<ReminderAlarms> alarms = run();
    settle();
    EXPECT_TRUE(service.shown.isEmpty()); // nothing has rung yet

    now = utc(10, 11, 2);
    look(*alarms);
    ASSERT_EQ(service.shown.size(), 2);
    EXPECT_EQ(summaries(), (QStringList{"Send the <b>invoice</b>", "Water the plants"}));
    EXPECT_EQ(service.shown[0].appName, "Kestrin");
    EXPECT_EQ(service.shown[0].body, "Work");
    EXPECT_EQ(service.shown[1].body, "Home");
    EXPECT_EQ(service.shown[0].actions, (QStringList{"default", "Open", "open", "Open", "done", "Mark as Done"}));

    // Looked at again, and after a restart: never twice.
    look(*alarms);
    alarms = run();
    settle();
    EXPECT_EQ(service.shown.size(), 2);
    // The peer's alarm was read, not rewritten.
    EXPECT_EQ(test::ReminderFiles::read(withAlarm), before);

    // Open shows the reminder; Mark as Done completes it in its file.
    QStringList opened;
    notifier->onOpen = [&opened](const QString& id) { opened.append(id); };
    notifier->onDone = [&](const QString& id) { alarms->markDone(id); };
    service.invoke(1, QStringLiteral("default"));
    service.invoke(2, QStringLiteral("done"));
    settle();
    EXPECT_EQ(opened, (QStringList{"a1"}));
    const QByteArray after = test::ReminderFiles::read(plain);
    EXPECT_TRUE(after.contains("STATUS:COMPLETED")) << after.constData();
    EXPECT_EQ(test::ReminderFiles::read(withAlarm), before);
}

TEST_F(ReminderAlarmsTest, AlarmsMissedWhileClosedAreAnnouncedOnceTogether)
{
    files.task("work", "early", "SUMMARY:Early\r\nDUE:20260310T120000Z\r\n");
    std::unique_ptr<ReminderAlarms> alarms = run();
    alarms.reset(); // Kestrin closes at 11:00.

    // While it was closed: three came due, one was completed and one was
    // snoozed by a peer to after the next start; one is still ahead.
    files.task("work", "m2", "SUMMARY:Book the flights\r\nDUE:20260310T130000Z\r\n");
    files.task("home", "c1",
               "SUMMARY:Completed\r\nDUE:20260310T123000Z\r\nSTATUS:COMPLETED\r\n"
               "COMPLETED:20260310T120500Z\r\n");
    files.task("home", "s1",
               "SUMMARY:Snoozed\r\nDUE:20260310T123000Z\r\nX-MOZ-LASTACK:20260310T123000Z\r\n"
               "X-MOZ-SNOOZE-TIME:20260310T160000Z\r\n"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n");
    files.task("home", "ahead", "SUMMARY:Ahead\r\nDUE:20260310T170000Z\r\n");

    now = utc(10, 15, 0);
    alarms = run();
    settle();
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].summary, "2 reminders came due while Kestrin was closed");
    EXPECT_EQ(service.shown[0].body, "Early (Work)\nBook the flights (Work)");
    QStringList opened;
    notifier->onOpen = [&opened](const QString& id) { opened.append(id); };
    service.invoke(1, QStringLiteral("open"));
    service.invoke(1, QStringLiteral("done")); // not offered on the group
    settle();
    EXPECT_EQ(opened, (QStringList{QString()}));

    // The snoozed one rings at its snooze, once.
    now = utc(10, 16, 1);
    look(*alarms);
    EXPECT_EQ(summaries(), (QStringList{"2 reminders came due while Kestrin was closed", "Snoozed"}));
    alarms = run();
    settle();
    EXPECT_EQ(service.shown.size(), 2);
}

TEST_F(ReminderAlarmsTest, AFirstStartAnnouncesNothingFromBeforeItAndNothingIsShownUnlessAllowed)
{
    files.task("work", "old", "SUMMARY:Long overdue\r\nDUE:20260301T090000Z\r\n");
    files.task("work", "soon", "SUMMARY:Soon\r\nDUE:20260310T110500Z\r\n");
    std::unique_ptr<ReminderAlarms> alarms = run();
    settle();
    EXPECT_TRUE(service.shown.isEmpty());

    // An alarm that rings while notifications are off is not kept for later.
    NotificationPermission::set(settings, State::denied);
    now = utc(10, 11, 6);
    look(*alarms);
    NotificationPermission::set(settings, State::allowed);
    look(*alarms);
    alarms = run();
    settle();
    EXPECT_TRUE(service.shown.isEmpty());
}

TEST_F(ReminderAlarmsTest, AWholeDayReminderRingsInTheMorning)
{
    files.task("home", "day", "SUMMARY:Bins out\r\nDUE;VALUE=DATE:20260311\r\n");
    std::unique_ptr<ReminderAlarms> alarms = run();
    now = utc(11, 8, 59);
    look(*alarms);
    EXPECT_TRUE(service.shown.isEmpty());
    now = utc(11, 9, 0);
    look(*alarms);
    EXPECT_EQ(summaries(), (QStringList{"Bins out"}));
}

} // namespace
} // namespace kestrin
