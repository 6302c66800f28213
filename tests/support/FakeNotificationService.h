// A stand-in for the desktop's notification daemon: org.freedesktop.
// Notifications on a connection of its own, recording every Notify call and
// able to report a click or a button press.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace kestrin::test {

class FakeNotificationService : public QObject {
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

    ~FakeNotificationService() override;
    // Takes the service's name on `bus` (a connection of its own).
    bool start(QDBusConnection bus);
    void stop();

    // The user clicked notification `id` ("default") or one of its buttons.
    void invoke(uint id, const QString& action) { Q_EMIT ActionInvoked(id, action); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace kestrin::test
