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

void begin(KestrinApp& app)
{
    auto* notifier = new ReminderNotifier(QDBusConnection::sessionBus(), &app);
    auto* alarms = new ReminderAlarms(ReminderFolder::shared(), *notifier,
                                      DataDir::file(QStringLiteral("reminder-alarms.json")), notifier);
    notifier->onOpen = [&app](const QString& id) {
        const QList<QQuickWindow*> windows = app.mainWindows();
        if (windows.isEmpty()) {
            app.openMainWindow();
        } else {
            windows.front()->show();
            windows.front()->raise();
            windows.front()->requestActivate();
        }
        if (!id.isEmpty())
            RemindersStore::shared().setFocus(id);
        Q_EMIT AppNotifications::shared().showReminders();
    };
    notifier->onDone = [alarms](const QString& id) { alarms->markDone(id); };
    alarms->start();
}

} // namespace

void start(KestrinApp& app)
{
    if (Demo::isOn())
        return;
    if (ReminderFolder::shared().authorization() == ReminderFolder::Authorization::fullAccess) {
        begin(app);
        return;
    }
    // Started once, when the person allows the reminders folder.
    auto* waiting = new QObject(&app);
    QObject::connect(&RemindersStore::shared(), &RemindersStore::accessChanged, waiting, [&app, waiting] {
        if (ReminderFolder::shared().authorization() != ReminderFolder::Authorization::fullAccess)
            return;
        waiting->deleteLater();
        begin(app);
    });
}

} // namespace kestrin::ReminderAlarmsLaunch
