// Reminders reaching their alarms, shown by the desktop's notification
// service (org.freedesktop.Notifications on the session bus): the reminder's
// title, its list, and buttons to open it and to mark it done; the alarms
// missed while Kestrin was closed as one notification that opens the
// reminders. Nothing is shown unless the person allowed notifications
// (NotificationPermission); an alarm that rings then is not kept for later.
#pragma once

#include "reminders/ReminderAnnouncer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

namespace kestrin {

class ReminderNotifier : public QObject, public ReminderAnnouncer {
    Q_OBJECT

public:
    explicit ReminderNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void announce(const ReminderAlarm& alarm) override;
    void announceMissed(const QList<ReminderAlarm>& alarms) override;

    // The texts shown, for tests and the missed list.
    static QString missedSummary(qsizetype count);
    static QString missedBody(const QList<ReminderAlarm>& alarms);

private Q_SLOTS:
    void onActionInvoked(uint notificationId, const QString& action);
    void onClosed(uint notificationId, uint reason);

private:
    void send(const QString& summary, const QString& body, const QStringList& actions, const QString& id);

    QDBusConnection bus_;
    QHash<uint, QString> shown_; // notification id -> reminder id (empty: the missed ones)
};

} // namespace kestrin
