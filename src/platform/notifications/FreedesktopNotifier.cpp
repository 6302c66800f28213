// Daily-find notifications over the session bus.
#include "platform/notifications/FreedesktopNotifier.h"

#include "base/Settings.h"
#include "platform/notifications/NotificationPermission.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <algorithm>

namespace kestrin {

namespace {

// Shows notifications at their set time through the desktop's notification service and reports
// clicks on them. add() files an entry in waiting_ under its id, arm() runs the entry's timer
// until the time has come, and show() takes the entry out and sends it. The number in the
// service's reply then keys shown_, where a click finds the data to emit with activated().
// Permission is read again at showing time, as it may have changed during the wait.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

const QString openAction = QStringLiteral("open");

// QTimer takes an int of milliseconds; a longer wait is made in steps.
constexpr qint64 longestStep = 24LL * 3600 * 1000;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus)
{
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    // Turning notifications off drops what waits for its time.
    connect(Settings::shared().watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        // Only waiting entries go; shown_ is kept, so a notification already on screen still
        // answers a click.
        if (key == NotificationPermission::key && !allowed())
            waiting_.clear();
    });
}

bool FreedesktopNotifier::allowed()
{
    return NotificationPermission::state(Settings::shared()) == NotificationPermission::State::allowed;
}

QDBusMessage FreedesktopNotifier::notifyCall(const QString& title, const QString& body, const QStringList& actions)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The order and the exact integer types are Notify's signature. The uint 0 replaces no earlier
    // notification, and -1 leaves the display time to the service.
    call << QStringLiteral("Kestrin") << uint(0) << QStringLiteral("kestrin") << title << body << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("kestrin")}} << int(-1);
    return call;
}

QCoro::Task<bool> FreedesktopNotifier::sendFirst(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    const QDBusMessage call =
        notifyCall(QStringLiteral("Kestrin notifications are on"),
                   QStringLiteral("A daily find from your notes will appear like this, at most once a day."), {});
    // The number in this reply is not put in shown_, so a click on this notification emits
    // nothing.
    QDBusPendingReply<uint> reply = bus.asyncCall(call, 10000);
    co_await reply;
    if (!reply.isValid())
        qInfo().noquote() << "Kestrin: the first notification was not shown:" << reply.error().message();
    co_return reply.isValid();
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

QCoro::Task<bool> FreedesktopNotifier::authorised()
{
    if (!allowed() || !bus_.isConnected() || !bus_.interface())
        co_return false;
    // A service that is running is enough; otherwise the bus is asked below whether it could start
    // one on demand.
    QDBusPendingReply<bool> registered = bus_.interface()->asyncCall(QStringLiteral("NameHasOwner"), service);
    co_await registered;
    if (registered.isValid() && registered.value())
        co_return true;
    QDBusPendingReply<QStringList> activatable = bus_.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
    co_await activatable;
    co_return activatable.isValid() && activatable.value().contains(service);
}

QCoro::Task<bool> FreedesktopNotifier::add(QString id, Content content, QDateTime at)
{
    // Adding an id again replaces its entry, and the old timer goes with it.
    remove(id);
    auto waiting = std::make_shared<Waiting>();
    waiting->content = std::move(content);
    waiting->at = at;
    waiting->timer = std::make_unique<QTimer>();
    waiting->timer->setSingleShot(true);
    // The timer holds the id and not the entry, so arm() looks it up afresh and does nothing once
    // it has been removed.
    connect(waiting->timer.get(), &QTimer::timeout, this, [this, id] { arm(id); });
    waiting_.insert(id, waiting);
    arm(id);
    // True says only that the bus is connected, not that the notification was or will be shown.
    co_return bus_.isConnected();
}

void FreedesktopNotifier::remove(const QString& id) { waiting_.remove(id); }

void FreedesktopNotifier::arm(const QString& id)
{
    const auto it = waiting_.constFind(id);
    if (it == waiting_.cend())
        return;
    const qint64 left = QDateTime::currentDateTime().msecsTo(it.value()->at);
    // A time already past is shown at once. So is an invalid one, for which msecsTo() gives 0.
    if (left <= 0) {
        show(id);
        return;
    }
    // A wait of 60 hours runs as 24, 24 and 12 hours. What is left is worked out from the clock at
    // each step, so a changed system time is noticed by the next one.
    it.value()->timer->start(int(std::min(left, longestStep)));
}

void FreedesktopNotifier::show(const QString& id)
{
    // Taken out before sending, so an id is shown at most once per add(); without permission the
    // entry is dropped, not kept for later.
    const std::shared_ptr<Waiting> waiting = waiting_.take(id);
    if (!waiting || !allowed())
        return;
    // A click on the notification is "default"; "open" is its button.
    const QDBusMessage call =
        notifyCall(waiting->content.title, waiting->content.body,
                   {QStringLiteral("default"), QStringLiteral("Open"), openAction, QStringLiteral("Open")});
    QDBusPendingCall pending = bus_.asyncCall(call);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    // Copied because the entry ends with this function, before the reply arrives.
    const QVariantMap userInfo = waiting->content.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            shown_.insert(reply.value(), userInfo);
        else
            qInfo().noquote() << "Kestrin: the daily find was not shown:" << reply.error().message();
        // Deleted later because the watcher is still emitting the signal being handled here.
        w->deleteLater();
    });
}

void FreedesktopNotifier::onActionInvoked(uint notificationId, const QString& action)
{
    // The service's signals can concern other programs' notifications; only numbers recorded in
    // shown_ are ours.
    const auto it = shown_.constFind(notificationId);
    if (it == shown_.cend() || (action != QLatin1String("default") && action != openAction))
        return;
    // Copied before emitting, since a receiver that runs the event loop could let onClosed()
    // remove the entry.
    const QVariantMap userInfo = it.value();
    Q_EMIT activated(userInfo);
}

// Forgetting closed notifications, whatever the reason, keeps shown_ from growing and a reused
// number from finding old data.
void FreedesktopNotifier::onClosed(uint notificationId, uint) { shown_.remove(notificationId); }

} // namespace kestrin
