// The application's side of a reminder's alarm: a real task file due a few
// seconds ahead is announced through a fake notification service on a
// private session bus; opening the notification brings a window forward on
// the Reminders screen with that reminder to the fore, and "Mark as Done"
// completes it in its file.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "reminders/RemindersStore.h"
#include "platform/notifications/NotificationPermission.h"
#include "platform/reminders/ReminderFiles.h"
#include "app/reminders/ReminderAlarmsLaunch.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ReminderAlarmsLaunch, OpenShowsTheReminderAndMarkAsDoneCompletesIt)
{
    test::PrivateBus bus;
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
    test::FakeNotificationService service;
    ASSERT_TRUE(service.start(bus.connect(QStringLiteral("fake-notifications"))));

    test::TempDir dir;
    test::ScopedEnv env;
    env.set("KESTRIN_DATA_DIR", dir.file("data").toUtf8());
    Settings settings(dir.file("settings.json"));
    ScopedShared<Settings> useSettings(settings);
    settings.setBool("onboarding.agents.done", true);
    settings.setBool("tour.done", true);
    NotificationPermission::set(settings, NotificationPermission::State::allowed);
    test::ReminderFiles files;
    files.list("work", "Work");
    RemindersStore reminders(RemindersStore::Source::folder);
    ScopedShared<RemindersStore> useReminders(reminders);

    // Due a few seconds after the start: a first start announces nothing
    // from before it.
    const QByteArray due =
        QDateTime::currentDateTimeUtc().addSecs(3).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8();
    const QString task = files.task("work", "call", "SUMMARY:Call the plumber\r\nDUE:" + due + "\r\n");
    files.task("work", "later", "SUMMARY:Tomorrow's\r\nDUE:20991231T090000Z\r\n");
    const QByteArray later = test::ReminderFiles::read(files.folder.listPath("work") + "/later.ics");

    History history(settings, "history.v1");
    Store store(dir.file("index"));
    store.setHasKey(true);
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.mainLayoutShown();
    ASSERT_NE(window.mode(), Mode::reminders);

    QObject owner;
    int shown = 0;
    ReminderAlarmsLaunch::start(
        owner, [&shown] { ++shown; }, bus.connect(QStringLiteral("kestrin")));
    ASSERT_TRUE(test::waitUntil([&] { return !service.shown.isEmpty(); }, 20000)) << "never announced";
    // Lets the reply carrying the notification's id arrive.
    test::waitUntil([] { return false; }, 300);
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].summary, "Call the plumber");
    EXPECT_EQ(service.shown[0].body, "Work");
    EXPECT_EQ(shown, 0);

    service.invoke(1, QStringLiteral("default"));
    ASSERT_TRUE(test::waitUntil([&] { return shown == 1; }, 5000));
    EXPECT_EQ(window.mode(), Mode::reminders);
    EXPECT_EQ(reminders.focus(), std::optional<QString>(QStringLiteral("call")));
    EXPECT_FALSE(test::ReminderFiles::read(task).contains("STATUS:COMPLETED")) << "opening completes nothing";

    service.invoke(1, QStringLiteral("done"));
    EXPECT_TRUE(test::waitUntil([&] { return test::ReminderFiles::read(task).contains("STATUS:COMPLETED"); }, 5000))
        << test::ReminderFiles::read(task).constData();
    EXPECT_EQ(test::ReminderFiles::read(files.folder.listPath("work") + "/later.ics"), later);
    EXPECT_EQ(service.shown.size(), 1) << "announced once";
}

} // namespace
} // namespace kestrin
