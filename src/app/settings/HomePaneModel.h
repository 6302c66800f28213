// The Home tab of the settings window: Discover on Home and the daily-find
// notification. Turning Discover on computes it afresh; any change of the
// daily find asks for notifications (when turned on) and then schedules or
// removes today's find. The notifications switch is Kestrin's own permission
// (the desktop keeps none): turning it on asks and sends a first
// notification, turning it off stops every one. Nothing acts when the window
// opens.
#pragma once

#include "notes/store/Store.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class Settings;

class HomePaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool discoveryOn READ discoveryOn WRITE setDiscoveryOn NOTIFY flagsChanged)
    Q_PROPERTY(bool dailyFindOn READ dailyFindOn WRITE setDailyFindOn NOTIFY flagsChanged)
    Q_PROPERTY(bool notificationsOn READ notificationsOn WRITE setNotificationsOn NOTIFY flagsChanged)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // What the switches set going; the standard ones reach Discover, the
    // daily find and the notification permission.
    struct Actions {
        std::function<QCoro::Task<void>(Store& store)> refreshDiscovery;
        std::function<QCoro::Task<void>()> askForNotifications;
        std::function<QCoro::Task<void>(Store* store)> scheduleDailyFind;
        // Resolves to what turning on left to say (no notification service, say).
        std::function<QCoro::Task<QString>(bool on)> switchNotifications;
        static Actions standard();
    };

    explicit HomePaneModel(QObject* parent = nullptr);
    HomePaneModel(Settings& settings, Actions actions, QObject* parent = nullptr);

    Store* store() const { return store_; }
    void setStore(Store* store);

    bool discoveryOn() const;
    void setDiscoveryOn(bool on);
    bool dailyFindOn() const;
    void setDailyFindOn(bool on);
    bool notificationsOn() const;
    void setNotificationsOn(bool on);

    static QString footnote();
    // What the last switch of notifications left to say; empty when nothing.
    QString notice() const { return notice_; }

    // The reaction to a change of the daily-find switch (awaitable for tests).
    QCoro::Task<void> dailyFindChanged(bool on);
    // The reaction to the notifications switch (awaitable for tests).
    QCoro::Task<void> notificationsSwitched(bool on);

Q_SIGNALS:
    void storeChanged();
    void flagsChanged();
    void noticeChanged();

private:
    Settings& settings_;
    Actions actions_;
    QPointer<Store> store_;
    QString notice_;
};

} // namespace kestrin
