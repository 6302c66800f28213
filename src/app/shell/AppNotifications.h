// The application's in-process notifications: the names menu commands, the
// help window and the developer modes post, delivered synchronously on the
// main thread to whichever main windows observe them. Never leaves the process.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantMap>

namespace kestrin {

class AppNotifications : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Notifications)
    QML_SINGLETON

public:
    static AppNotifications& shared();
    static AppNotifications* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void postShowAppearance() { Q_EMIT showAppearance(); }
    Q_INVOKABLE void postShowTour() { Q_EMIT showTour(); }
    Q_INVOKABLE void postShowPermissions() { Q_EMIT showPermissions(); }
    Q_INVOKABLE void postOpenHelp() { Q_EMIT openHelp(); }

Q_SIGNALS:
    void showAppearance();                      // Kestrin.showAppearance
    void showTour();                            // Kestrin.showTour
    void showPermissions();                     // Kestrin.showPermissions
    void openHelp();                            // Kestrin.openHelp
    void openNote(const QVariant& object);      // Kestrin.openNote
    void demoReel(const QVariantMap& userInfo); // Kestrin.demoReel
    void showReminders();                       // a reminder's notification was opened

private:
    AppNotifications() = default;
};

} // namespace kestrin
