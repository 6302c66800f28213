// The Home tab.
#include "app/settings/HomePaneModel.h"

#include "base/Settings.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/DiscoveryModel.h"
#include "platform/notifications/NotificationPermission.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"

#include <memory>

namespace kestrin {

// Turns the Home switches into stored settings and the asynchronous work that follows them.
// Setters compare with the current value first, so setting a switch to what it already is starts
// no work. The work goes through the functions in Actions, where an empty one skips its step; the
// standard set reaches the shared application objects. Both longer reactions wait for their first
// step, make sure the model still exists, and then end by scheduling the daily find. Flag changes
// are announced from the settings watcher, not from the setters.
HomePaneModel::Actions HomePaneModel::Actions::standard()
{
    Actions a;
    a.refreshDiscovery = [](Store& store) { return DiscoveryModel::shared().refresh(store, true); };
    a.askForNotifications = []() -> QCoro::Task<void> {
        auto ask = PermissionAsk::shared().ensure(PermissionKind::notifications);
        co_await std::move(ask);
    };
    a.scheduleDailyFind = [](Store* store) {
        return DailyFind::shared().scheduleIfNeeded(DiscoveryModel::shared().current().connections,
                                                    store ? store->notes() : QList<Note>());
    };
    // Turning off resolves to an empty text, which also clears a notice left by an earlier switch.
    a.switchNotifications = [](bool on) -> QCoro::Task<QString> {
        Permissions& perms = Permissions::shared();
        if (!on) {
            co_await perms.turnOff(PermissionKind::notifications);
            co_return QString();
        }
        // The text is shared between this coroutine and the slot, which may write it while the
        // request is suspended. If several notices arrive, the last one is returned.
        auto said = std::make_shared<QString>();
        const QMetaObject::Connection listening =
            QObject::connect(&perms, &Permissions::settingsOpened, [said](const QString& notice) { *said = notice; });
        co_await perms.request(PermissionKind::notifications);
        // The connection has no receiver object to end it, so it is cut here; otherwise notices
        // from later requests would still be collected.
        QObject::disconnect(listening);
        co_return *said;
    };
    return a;
}

HomePaneModel::HomePaneModel(QObject* parent) : HomePaneModel(Settings::shared(), Actions::standard(), parent) {}

HomePaneModel::HomePaneModel(Settings& settings, Actions actions, QObject* parent)
    : QObject(parent), settings_(settings), actions_(std::move(actions))
{
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        if (key == QLatin1String("discovery.on") || key == QLatin1String("dailyFind.on")
            || key == NotificationPermission::key)
            Q_EMIT flagsChanged();
    });
}

void HomePaneModel::setStore(Store* store)
{
    if (store == store_)
        return;
    store_ = store;
    Q_EMIT storeChanged();
}

bool HomePaneModel::discoveryOn() const { return settings_.boolValue(QStringLiteral("discovery.on"), true); }

void HomePaneModel::setDiscoveryOn(bool on)
{
    const bool changed = on != discoveryOn();
    settings_.setBool(QStringLiteral("discovery.on"), on);
    // Only a real change to on computes anything; turning off just stores the switch. The returned
    // task is dropped, as QCoro tasks start when called and run on without their handle.
    if (changed && on && store_ && actions_.refreshDiscovery)
        actions_.refreshDiscovery(*store_);
}

bool HomePaneModel::dailyFindOn() const { return settings_.boolValue(QStringLiteral("dailyFind.on"), true); }

void HomePaneModel::setDailyFindOn(bool on)
{
    // Read before the write. An unset switch counts as on, so setting it to true in fresh settings
    // asks for nothing.
    const bool changed = on != dailyFindOn();
    settings_.setBool(QStringLiteral("dailyFind.on"), on);
    if (changed)
        dailyFindChanged(on);
}

QCoro::Task<void> HomePaneModel::dailyFindChanged(bool on)
{
    // The model can be destroyed while the question to the user is open, and this pointer then
    // turns null.
    QPointer<HomePaneModel> self(this);
    if (on && actions_.askForNotifications) {
        auto ask = actions_.askForNotifications();
        co_await std::move(ask);
    }
    // self is tested first, because reading actions_ of a destroyed model would be invalid.
    if (!self || !actions_.scheduleDailyFind)
        co_return;
    // Runs for off as well as on, so that today's find can be removed. The store may be null here.
    auto schedule = actions_.scheduleDailyFind(store_);
    co_await std::move(schedule);
}

bool HomePaneModel::notificationsOn() const
{
    // Any state other than allowed, including one not decided yet, shows as off.
    return NotificationPermission::state(settings_) == NotificationPermission::State::allowed;
}

void HomePaneModel::setNotificationsOn(bool on)
{
    // Stores nothing itself: the switch follows the permission state, and the watcher reports when
    // that changes.
    if (on != notificationsOn())
        notificationsSwitched(on);
}

QCoro::Task<void> HomePaneModel::notificationsSwitched(bool on)
{
    QPointer<HomePaneModel> self(this);
    if (actions_.switchNotifications) {
        auto switching = actions_.switchNotifications(on);
        const QString notice = co_await std::move(switching);
        if (!self)
            co_return;
        // Compared so that a repeated notice, or none twice in a row, sends no signal.
        if (notice != notice_) {
            notice_ = notice;
            Q_EMIT noticeChanged();
        }
    }
    // Tested again because a receiver of noticeChanged may have deleted the model.
    if (!self || !actions_.scheduleDailyFind)
        co_return;
    auto schedule = actions_.scheduleDailyFind(store_);
    co_await std::move(schedule);
}

QString HomePaneModel::footnote()
{
    return QStringLiteral(
        "Connections between what you've written lately and what you wrote before, notes from this day in earlier "
        "years, and their links. Candidates are found on this computer; to keep only meaningful ones, the titles and "
        "short excerpts of a few pairs are checked by Zid with your key (passwords masked; hidden folders and notes "
        "with secrets are never included). Each refresh costs a fraction of a cent. The daily find is one of these "
        "as a notification, at most once a day around the time you usually write; it shows note titles only.");
}

} // namespace kestrin
