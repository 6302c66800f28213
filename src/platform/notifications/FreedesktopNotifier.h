// The daily find's notification on a Linux desktop: org.freedesktop.
// Notifications on the session bus. The service shows a notification at
// once, so a request waits on a timer in this process until its time; the
// "default" action (a click on the notification) and its "Open" button
// report its user info. Authorised means the user allowed notifications
// (NotificationPermission) and the service is on the bus; nothing is sent,
// and nothing keeps waiting, once they are not allowed.
#pragma once

#include "home/DailyFindNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

namespace kestrin {

class FreedesktopNotifier : public QObject, public DailyFindNotifier {
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    QCoro::Task<bool> authorised() override;
    QCoro::Task<bool> add(QString id, Content content, QDateTime at) override;
    void remove(const QString& id) override;

    // Shows the one notification that tells the user notifications are on;
    // false when no notification service answered.
    static QCoro::Task<bool> sendFirst(QDBusConnection bus);

    // Whether a request is waiting for its time.
    bool isPending(const QString& id) const { return waiting_.contains(id); }

Q_SIGNALS:
    // A notification of ours was clicked.
    void activated(const QVariantMap& userInfo);

private Q_SLOTS:
    void onActionInvoked(uint notificationId, const QString& action);
    void onClosed(uint notificationId, uint reason);

private:
    struct Waiting {
        Content content;
        QDateTime at;
        std::unique_ptr<QTimer> timer;
    };
    static bool allowed();
    static QDBusMessage notifyCall(const QString& title, const QString& body, const QStringList& actions);
    void arm(const QString& id);
    void show(const QString& id);

    QDBusConnection bus_;
    QHash<QString, std::shared_ptr<Waiting>> waiting_;
    QHash<uint, QVariantMap> shown_; // notification id -> user info
};

} // namespace kestrin
