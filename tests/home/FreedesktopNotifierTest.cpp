// The daily find's notification over D-Bus, against a fake notification
// service on a private session bus: sent only while the user allows
// notifications, at its time, the click and the "Open" button opening the
// note, and turning notifications off dropping what waits.
#include "base/Settings.h"
#include "base/Shared.h"
#include "home/DailyFind.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/notifications/NotificationPermission.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using State = NotificationPermission::State;

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("kestrin")));
        notifier = std::make_unique<FreedesktopNotifier>(*client);
    }
    bool startService() { return service.start(bus.connect(QStringLiteral("fake-notifications"))); }
    // Lets replies and signals already sent arrive.
    static void settle()
    {
        test::waitUntil([] { return false; }, 300);
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    test::PrivateBus bus;
    test::FakeNotificationService service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<FreedesktopNotifier> notifier;
};

DailyFindNotifier::Content content()
{
    return {QStringLiteral("From your notes, March 2021"),
            QStringLiteral("“Old” connects to “New”, which you just wrote."),
            {{QStringLiteral("note"), QStringLiteral("older-id")}, {QStringLiteral("pair"), QStringLiteral("rn")}}};
}

TEST_F(FreedesktopNotifierTest, AuthorisedOnlyWhenAllowedAndTheServiceIsThere)
{
    NotificationPermission::set(settings, State::allowed);
    EXPECT_FALSE(test::await(notifier->authorised())); // no service yet
    ASSERT_TRUE(startService());
    EXPECT_TRUE(test::await(notifier->authorised()));
    for (State refused : {State::notAsked, State::denied}) {
        NotificationPermission::set(settings, refused);
        EXPECT_FALSE(test::await(notifier->authorised()));
    }
    // Anything else stored reads as never asked.
    settings.setString(NotificationPermission::key, QStringLiteral("yes"));
    EXPECT_EQ(NotificationPermission::state(settings), State::notAsked);
    settings.setBool(NotificationPermission::key, true);
    EXPECT_EQ(NotificationPermission::state(settings), State::notAsked);
}

TEST_F(FreedesktopNotifierTest, SentAtItsTimeAndAClickOrOpenOpensTheNote)
{
    ASSERT_TRUE(startService());
    NotificationPermission::set(settings, State::allowed);
    DailyFind find;
    QObject::connect(notifier.get(), &FreedesktopNotifier::activated, &find, &DailyFind::activated);
    QStringList opened;
    QObject::connect(&find, &DailyFind::openNote, [&opened](const QString& id) { opened.append(id); });

    // A request for later waits; one whose time has come is shown.
    EXPECT_TRUE(
        test::await(notifier->add(DailyFind::requestId, content(), QDateTime::currentDateTime().addSecs(3600))));
    EXPECT_TRUE(notifier->isPending(DailyFind::requestId));
    EXPECT_TRUE(
        test::await(notifier->add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(200))));
    ASSERT_TRUE(test::waitUntil([&] { return !service.shown.isEmpty(); }));
    settle(); // the reply carrying the notification's id
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].appName, "Kestrin");
    EXPECT_EQ(service.shown[0].summary, "From your notes, March 2021");
    EXPECT_EQ(service.shown[0].body, "“Old” connects to “New”, which you just wrote.");
    EXPECT_EQ(service.shown[0].actions, (QStringList{"default", "Open", "open", "Open"}));

    service.invoke(1, QStringLiteral("default"));
    service.invoke(1, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (QStringList{"older-id", "older-id"}));
    // Another program's notification, or an action we never offered, is none of ours.
    service.invoke(77, QStringLiteral("default"));
    service.invoke(1, QStringLiteral("dismiss"));
    settle();
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(FreedesktopNotifierTest, NothingIsSentUnlessAllowedAndTurningItOffDropsWhatWaits)
{
    ASSERT_TRUE(startService());
    // Never asked: even a request whose time has come is not sent.
    test::await(notifier->add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(100)));
    settle();
    EXPECT_TRUE(service.shown.isEmpty());

    NotificationPermission::set(settings, State::allowed);
    test::await(notifier->add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(400)));
    EXPECT_TRUE(notifier->isPending(DailyFind::requestId));
    NotificationPermission::set(settings, State::denied);
    EXPECT_FALSE(notifier->isPending(DailyFind::requestId));
    test::waitUntil([] { return false; }, 700);
    EXPECT_TRUE(service.shown.isEmpty());

    // Removing a request has the same effect.
    NotificationPermission::set(settings, State::allowed);
    test::await(notifier->add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(200)));
    notifier->remove(DailyFind::requestId);
    test::waitUntil([] { return false; }, 500);
    EXPECT_TRUE(service.shown.isEmpty());
}

TEST_F(FreedesktopNotifierTest, TheFirstNotificationSaysWhetherAServiceAnswered)
{
    EXPECT_FALSE(test::await(FreedesktopNotifier::sendFirst(*client)));
    ASSERT_TRUE(startService());
    EXPECT_TRUE(test::await(FreedesktopNotifier::sendFirst(*client)));
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].summary, "Kestrin notifications are on");
}

} // namespace
} // namespace kestrin
