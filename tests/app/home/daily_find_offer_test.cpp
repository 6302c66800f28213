// The daily find on a Linux desktop from end to end, on a private session bus
// with a fake notification service: nothing is sent while notifications were
// never allowed; accepting Home's offer asks, sends the first notification and
// schedules the find, which reaches Notify at its time and whose "Open" brings
// up the note; turning notifications off in Settings stops them.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/DiscoveryModel.h"
#include "home/HomeModel.h"
#include "home/Suggestions.h"
#include "reminders/RemindersStore.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/notifications/NotificationPermission.h"
#include "platform/permissions/LinuxPermissionBackend.h"
#include "app/home/HomeScreenModel.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/PermissionAskModel.h"
#include "app/permissions/Permissions.h"
#include "app/settings/HomePaneModel.h"
#include "app/shell/History.h"
#include "app/shell/QmlSetup.h"
#include "app/shell/WindowState.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

Note note(const QString& id, const QString& title, const QDateTime& modified)
{
    Note n;
    n.id = id;
    n.title = title;
    n.created = modified;
    n.modified = modified;
    return n;
}

class DailyFindOfferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::isolateUserFolders();
        if (!bus.running())
            GTEST_SKIP() << "dbus-daemon is not installed: no private session bus";
        client = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("kestrin")));
        ASSERT_TRUE(service.start(bus.connect(QStringLiteral("fake-notifications"))));
        perms = std::make_unique<Permissions>(settings, std::make_unique<LinuxPermissionBackend>(*client));
        usePerms = std::make_unique<ScopedShared<Permissions>>(*perms);
        ask = std::make_unique<PermissionAsk>(*perms, settings);
        QmlSetup::prepareEngine(engine);
        ask->setEngine(&engine);
        useAsk = std::make_unique<ScopedShared<PermissionAsk>>(*ask);
        notifier = std::make_unique<FreedesktopNotifier>(*client);
        useNotifier = std::make_unique<ScopedShared<DailyFindNotifier>>(*notifier);
        QObject::connect(notifier.get(), &FreedesktopNotifier::activated, &find, &DailyFind::activated);
        QObject::connect(&find, &DailyFind::openNote, [this](const QString& id) { opened << id; });

        const QDateTime now = QDateTime::currentDateTimeUtc();
        Discovery found;
        found.connections.append({note("recent-1", "Garden plan", now.addDays(-1)),
                                  note("older-1", "Seed list", QDateTime(QDate(2021, 3, 4), QTime(10, 0), Qt::UTC))});
        discovery.setCurrent(found);
    }
    void TearDown() override
    {
        useNotifier.reset();
        useAsk.reset();
        usePerms.reset();
    }
    bool offerShows()
    {
        perms->startRefresh();
        test::waitUntil([this] { return perms->states().contains(PermissionKind::notifications); }, 60000);
        return home.showOffer();
    }
    // The find's time has come: what the application does at its next start.
    void timeComes()
    {
        QVariantMap pending = settings.mapValue(QStringLiteral("dailyFind.pending"));
        pending.insert(QStringLiteral("at"), double(QDateTime::currentSecsSinceEpoch() - 1));
        settings.setMap(QStringLiteral("dailyFind.pending"), pending);
        test::await(find.armPending());
    }
    QStringList summaries() const
    {
        QStringList out;
        for (const auto& s : service.shown)
            out << s.summary;
        return out;
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> useSettings{settings};
    test::PrivateBus bus;
    test::FakeNotificationService service;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<Permissions> perms;
    std::unique_ptr<ScopedShared<Permissions>> usePerms;
    QQmlEngine engine;
    std::unique_ptr<PermissionAsk> ask;
    std::unique_ptr<ScopedShared<PermissionAsk>> useAsk;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::unique_ptr<ScopedShared<DailyFindNotifier>> useNotifier;
    DailyFind find;
    ScopedShared<DailyFind> useFind{find};
    DiscoveryModel discovery;
    ScopedShared<DiscoveryModel> useDiscovery{discovery};
    HomeModel homeModel;
    ScopedShared<HomeModel> useHome{homeModel};
    Suggestions suggestions;
    ScopedShared<Suggestions> useSuggestions{suggestions};
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> useReminders{reminders};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    WindowState window;
    HomeScreenModel home{store, history, window};
    QStringList opened;
};

} // namespace

TEST_F(DailyFindOfferTest, AcceptedOfferSendsTheFindAndTurningNotificationsOffStopsThem)
{
    // Never asked: Home offers the find and nothing reaches the service.
    EXPECT_TRUE(offerShows());
    EXPECT_EQ(perms->state(PermissionKind::notifications), PermissionState::notAsked);
    test::await(find.scheduleIfNeeded(discovery.current().connections, {}));
    EXPECT_FALSE(notifier->isPending(DailyFind::requestId));
    EXPECT_FALSE(settings.contains(QStringLiteral("dailyFind.pending")));
    EXPECT_TRUE(service.shown.isEmpty());

    // "Turn On…", then Continue in the ask window.
    home.acceptOffer();
    ASSERT_TRUE(test::waitUntil([this] { return ask->window() && ask->window()->isVisible(); }, 60000));
    ask->model()->pressSecond();
    ASSERT_TRUE(test::waitUntil([this] { return notifier->isPending(DailyFind::requestId); }, 60000));
    EXPECT_EQ(NotificationPermission::state(settings), NotificationPermission::State::allowed);
    EXPECT_EQ(summaries(), QStringList{"Kestrin notifications are on"});
    EXPECT_TRUE(test::waitUntil([this] { return settings.boolValue("dailyFind.offerDismissed", false); }));
    EXPECT_FALSE(home.showOffer());

    // Its time comes: the find reaches Notify, and "Open" brings up the older note.
    timeComes();
    ASSERT_TRUE(test::waitUntil([this] { return service.shown.size() == 2; }));
    EXPECT_EQ(service.shown[1].summary, "From your notes, March 2021");
    EXPECT_EQ(service.shown[1].body, "“Seed list” connects to “Garden plan”, which you just wrote.");
    test::waitUntil([] { return false; }, 300); // the reply with the notification's id
    service.invoke(2, QStringLiteral("open"));
    ASSERT_TRUE(test::waitUntil([this] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{"older-1"});

    // A find waits again; Settings → Home turns notifications off: nothing more is sent.
    settings.remove(QStringLiteral("dailyFind.pending"));
    settings.remove(QStringLiteral("dailyFind.sent"));
    settings.remove(QStringLiteral("dailyFind.olderSent"));
    settings.remove(QStringLiteral("dailyFind.last"));
    test::await(find.scheduleIfNeeded(discovery.current().connections, {}));
    ASSERT_TRUE(notifier->isPending(DailyFind::requestId));
    HomePaneModel pane(settings, HomePaneModel::Actions::standard());
    EXPECT_TRUE(pane.notificationsOn());
    test::await(pane.notificationsSwitched(false));
    EXPECT_FALSE(pane.notificationsOn());
    EXPECT_EQ(NotificationPermission::state(settings), NotificationPermission::State::denied);
    EXPECT_EQ(perms->state(PermissionKind::notifications), PermissionState::denied);
    EXPECT_FALSE(notifier->isPending(DailyFind::requestId));
    timeComes();
    test::waitUntil([] { return false; }, 500);
    EXPECT_EQ(service.shown.size(), 2);

    // Turned on again from Settings: allowed at once, with a new first notification.
    test::await(pane.notificationsSwitched(true));
    EXPECT_EQ(NotificationPermission::state(settings), NotificationPermission::State::allowed);
    EXPECT_EQ(summaries().count("Kestrin notifications are on"), 2);
}

TEST_F(DailyFindOfferTest, WithNoNotificationServiceTheAskWindowSaysSo)
{
    service.stop();
    home.acceptOffer();
    ASSERT_TRUE(test::waitUntil([this] { return ask->window() && ask->window()->isVisible(); }, 60000));
    // The window comes up active; that return to the application must not
    // answer for the request the press starts.
    QPointer<PermissionAskModel> model = ask->model();
    model->pressSecond();
    ASSERT_TRUE(test::waitUntil([model] { return !model || (!model->notice().isEmpty() && !model->asking()); }, 20000));
    ASSERT_TRUE(model) << "the ask window closed before its notice was read";
    EXPECT_EQ(model->notice(), LinuxPermissionBackend::noServiceNotice());
    // The window stays until the notice is read; Continue then answers yes.
    EXPECT_TRUE(ask->isOpen());
    EXPECT_EQ(NotificationPermission::state(settings), NotificationPermission::State::allowed);
    model->pressSecond();
    EXPECT_TRUE(test::waitUntil([this] { return settings.boolValue("dailyFind.offerDismissed", false); }));
    EXPECT_FALSE(ask->isOpen());

    // Settings → Home says the same when notifications are turned on there,
    // and nothing once they are off.
    HomePaneModel pane(settings, HomePaneModel::Actions::standard());
    test::await(pane.notificationsSwitched(false));
    EXPECT_EQ(pane.notice(), QString());
    test::await(pane.notificationsSwitched(true));
    EXPECT_TRUE(pane.notificationsOn());
    EXPECT_EQ(pane.notice(), LinuxPermissionBackend::noServiceNotice());
    test::await(pane.notificationsSwitched(false));
    EXPECT_EQ(pane.notice(), QString());
}
