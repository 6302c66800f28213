// The daily find's notification over the session bus, against a small fake
// notification service of our own on a private session bus.
#include "home/DailyFind.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "base/Shared.h"
#include "base/Settings.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// Records every Notify call and can click a notification.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

public Q_SLOTS:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        shown.append({appName, summary, body, actions});
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);
};

// Where a test runs: on this process's session bus, in a copy of this
// program under a private session bus (when this process has none), or
// nowhere when no bus can be started.
enum class Bus { here, elsewhere, none };

Bus sessionBusFor(const char* testName)
{
    if (QDBusConnection::sessionBus().isConnected())
        return Bus::here;
    if (qEnvironmentVariableIsSet("KESTRIN_TEST_OWN_BUS")) {
        ADD_FAILURE() << "no session bus even under dbus-run-session";
        return Bus::elsewhere;
    }
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty())
        return Bus::none;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIN_TEST_OWN_BUS"), QStringLiteral("1"));
    const test::ProcessResult r = test::runProgram(
        runner,
        {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=FreedesktopNotifierTest.") + QString::fromUtf8(testName)},
        env);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
    return Bus::elsewhere;
}

#define RUN_ON_A_SESSION_BUS(name)                                                                    \
    switch (sessionBusFor(name)) {                                                                    \
    case Bus::none:                                                                                   \
        GTEST_SKIP() << "dbus-run-session is not installed: no session bus for the notification tests"; \
    case Bus::elsewhere:                                                                              \
        return;                                                                                       \
    case Bus::here:                                                                                   \
        break;                                                                                        \
    }

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    // The fake service lives on a connection of its own, as another program's would.
    bool startService()
    {
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications")));
        if (!serviceBus->isConnected())
            return false;
        return serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               serviceBus->registerService(serviceName);
    }
    void TearDown() override
    {
        if (serviceBus) {
            serviceBus->unregisterService(serviceName);
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        }
    }
    // Runs the event loop until `done` holds or the time is up.
    static bool waitUntil(const std::function<bool()>& done, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    FakeNotifications service;
    std::unique_ptr<QDBusConnection> serviceBus;
};

DailyFindNotifier::Content content()
{
    return {QStringLiteral("From your notes, March 2021"),
            QStringLiteral("“Old” connects to “New”, which you just wrote."),
            {{QStringLiteral("note"), QStringLiteral("older-id")}, {QStringLiteral("pair"), QStringLiteral("rn")}}};
}

TEST_F(FreedesktopNotifierTest, AuthorisedOnlyWhenAllowedAndTheServiceIsThere)
{
    RUN_ON_A_SESSION_BUS("AuthorisedOnlyWhenAllowedAndTheServiceIsThere");
    FreedesktopNotifier notifier;
    settings.setBool(FreedesktopNotifier::allowedKey, true);
    EXPECT_FALSE(test::await(notifier.authorised())); // no service yet
    ASSERT_TRUE(startService());
    EXPECT_TRUE(test::await(notifier.authorised()));
    settings.setBool(FreedesktopNotifier::allowedKey, false);
    EXPECT_FALSE(test::await(notifier.authorised()));
}

TEST_F(FreedesktopNotifierTest, SentAtItsTimeAndAClickOpensTheNote)
{
    RUN_ON_A_SESSION_BUS("SentAtItsTimeAndAClickOpensTheNote");
    ASSERT_TRUE(startService());
    FreedesktopNotifier notifier;
    DailyFind find;
    QObject::connect(&notifier, &FreedesktopNotifier::activated, &find, &DailyFind::activated);
    QStringList opened;
    QObject::connect(&find, &DailyFind::openNote, [&opened](const QString& id) { opened.append(id); });

    // A request for later waits; one whose time has come is shown.
    EXPECT_TRUE(test::await(notifier.add(DailyFind::requestId, content(), QDateTime::currentDateTime().addSecs(3600))));
    EXPECT_TRUE(notifier.isPending(DailyFind::requestId));
    EXPECT_TRUE(test::await(notifier.add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(200))));
    ASSERT_TRUE(waitUntil([&] { return !service.shown.isEmpty(); }));
    waitUntil([] { return false; }, 300); // the reply carrying the notification's id
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].appName, "Kestrin");
    EXPECT_EQ(service.shown[0].summary, "From your notes, March 2021");
    EXPECT_EQ(service.shown[0].body, "“Old” connects to “New”, which you just wrote.");
    EXPECT_TRUE(service.shown[0].actions.contains("default"));

    Q_EMIT service.ActionInvoked(1, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"older-id"});
    // Another program's notification is none of ours.
    Q_EMIT service.ActionInvoked(77, QStringLiteral("default"));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(FreedesktopNotifierTest, RemovedRequestIsNeverShown)
{
    RUN_ON_A_SESSION_BUS("RemovedRequestIsNeverShown");
    ASSERT_TRUE(startService());
    FreedesktopNotifier notifier;
    test::await(notifier.add(DailyFind::requestId, content(), QDateTime::currentDateTime().addMSecs(200)));
    notifier.remove(DailyFind::requestId);
    waitUntil([] { return false; }, 600);
    EXPECT_TRUE(service.shown.isEmpty());
}

} // namespace
} // namespace kestrin

#include "FreedesktopNotifierTest.moc"
