// Daily find at launch.
#include "app/home/DailyFindLaunch.h"

#include "home/DailyFind.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/KestrinApp.h"

#include <QQuickWindow>

namespace kestrin::DailyFindLaunch {

void start(KestrinApp& app)
{
    auto* notifier = new FreedesktopNotifier(QDBusConnection::sessionBus(), &app);
    DailyFindNotifier::setShared(notifier);
    // The notifier goes with the application object; a find scheduled later
    // (the shared Discover outlives it) must not reach the deleted one.
    QObject::connect(notifier, &QObject::destroyed, [notifier] {
        if (&DailyFindNotifier::shared() == notifier)
            DailyFindNotifier::setShared(nullptr);
    });
    QObject::connect(notifier, &FreedesktopNotifier::activated, &DailyFind::shared(), &DailyFind::activated);
    QObject::connect(&DailyFind::shared(), &DailyFind::openNote, &app, [&app](const QString& noteId) {
        const QList<QQuickWindow*> windows = app.mainWindows();
        if (windows.isEmpty()) {
            app.openMainWindow();
        } else {
            windows.front()->show();
            windows.front()->raise();
            windows.front()->requestActivate();
        }
        if (!noteId.isEmpty())
            Q_EMIT AppNotifications::shared().openNote(QVariant(noteId));
    });
    DailyFind::shared().armPending();
}

} // namespace kestrin::DailyFindLaunch
