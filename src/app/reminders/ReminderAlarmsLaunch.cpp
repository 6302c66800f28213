// Reminder alarms at launch.
#include "app/reminders/ReminderAlarmsLaunch.h"

#include "base/DataDir.h"
#include "base/Demo.h"
#include "reminders/RemindersStore.h"
#include "platform/notifications/ReminderNotifier.h"
#include "platform/reminders/ReminderAlarms.h"
#include "platform/reminders/ReminderFolder.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/KestrinApp.h"

#include <QQuickWindow>

namespace kestrin::ReminderAlarmsLaunch {

namespace {

// Connects reminder alarms to desktop notifications, but not before the reminders folder grants
// full access. The one-argument start() supplies the window handling and the session bus to the
// general one, which either calls begin() at once or waits for the store's accessChanged. begin()
// creates the notifier for the owner and the alarms for the notifier, then links the notifier's
// callbacks to the window, the store's focus and the alarms.
void begin(QObject& owner, const std::function<void()>& showWindow, const QDBusConnection& bus)
{
    auto* notifier = new ReminderNotifier(bus, &owner);
    auto* alarms = new ReminderAlarms(ReminderFolder::shared(), *notifier,
                                      DataDir::file(QStringLiteral("reminder-alarms.json")), notifier);
    notifier->onOpen = [showWindow](const QString& id) {
        showWindow();
        // The group of alarms missed while closed names no one reminder.
        if (!id.isEmpty())
            RemindersStore::shared().setFocus(id);
        Q_EMIT AppNotifications::shared().showReminders();
    };
    notifier->onDone = [alarms](const QString& id) { alarms->markDone(id); };
    // Both callbacks are set before this call, so a notification raised while starting already has
    // its handlers.
    alarms->start();
}

} // namespace

void start(KestrinApp& app)
{
    start(
        app,
        [&app] {
            const QList<QQuickWindow*> windows = app.mainWindows();
            if (windows.isEmpty()) {
                app.openMainWindow();
                return;
            }
            // A hidden window can't be raised or activated, so it is shown first.
            windows.front()->show();
            windows.front()->raise();
            windows.front()->requestActivate();
        },
        QDBusConnection::sessionBus());
}

void start(QObject& owner, std::function<void()> showWindow, QDBusConnection bus)
{
    if (Demo::isOn())
        return;
    if (ReminderFolder::shared().authorization() == ReminderFolder::Authorization::fullAccess) {
        begin(owner, showWindow, bus);
        return;
    }
    // Started once, when the person allows the reminders folder.
    auto* waiting = new QObject(&owner);
    QObject::connect(&RemindersStore::shared(), &RemindersStore::accessChanged, waiting,
                     [&owner, waiting, showWindow = std::move(showWindow), bus] {
                         if (ReminderFolder::shared().authorization() != ReminderFolder::Authorization::fullAccess)
                             return;
                         // Deleting the context object ends the connection; deleteLater() puts
                         // that off until control is back in the event loop, so the object isn't
                         // destroyed inside its own signal handler.
                         waiting->deleteLater();
                         begin(owner, showWindow, bus);
                     });
}

} // namespace kestrin::ReminderAlarmsLaunch
