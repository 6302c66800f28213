// Reminder notifications over the session bus.
#include "platform/notifications/ReminderNotifier.h"

#include "base/Settings.h"
#include "platform/notifications/NotificationPermission.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace kestrin {

namespace {

// Turns reminder alarms into Notify calls on the session bus and routes clicks on them to the
// onOpen and onDone callbacks. Both announce methods prepare their texts and pass through send,
// which files the server's notification id with the reminder id in shown_ once the reply arrives.
// The slots depend on that entry: an action looks it up, a close drops it.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

const QString defaultAction = QStringLiteral("default");
const QString openAction = QStringLiteral("open");
const QString doneAction = QStringLiteral("done");

// The missed list names this many, then says how many more.
constexpr qsizetype kMissedShown = 5;

// Servers that show markup read the body as it; a title is the person's text.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

ReminderNotifier::ReminderNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(bus)
{
    // The slots are found at run time by these signature strings, so renaming one or changing its
    // parameters breaks the connection without a compile error.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void ReminderNotifier::announce(const ReminderAlarm& alarm)
{
    // The protocol treats the summary as plain text but lets the body carry markup, so only the
    // list name is escaped. Actions alternate key and label.
    send(alarm.title.isEmpty() ? QStringLiteral("Reminder") : alarm.title, escaped(alarm.list),
         {defaultAction, QStringLiteral("Open"), openAction, QStringLiteral("Open"), doneAction,
          QStringLiteral("Mark as Done")},
         alarm.id);
}

void ReminderNotifier::announceMissed(const QList<ReminderAlarm>& alarms)
{
    if (alarms.isEmpty())
        return;
    // The empty id stands for no single reminder, which is why no done action is offered here.
    send(missedSummary(alarms.size()), missedBody(alarms),
         {defaultAction, QStringLiteral("Open Reminders"), openAction, QStringLiteral("Open Reminders")}, QString());
}

QString ReminderNotifier::missedSummary(qsizetype count)
{
    return count == 1 ? QStringLiteral("A reminder came due while Kestrin was closed")
                      : QStringLiteral("%1 reminders came due while Kestrin was closed").arg(count);
}

QString ReminderNotifier::missedBody(const QList<ReminderAlarm>& alarms)
{
    QStringList lines;
    // Seven alarms give five lines and then "and 2 more"; exactly five give no closing line.
    for (qsizetype i = 0; i < alarms.size() && i < kMissedShown; ++i)
        lines.append(escaped(alarms[i].title) + QStringLiteral(" (") + escaped(alarms[i].list) + QLatin1Char(')'));
    if (alarms.size() > kMissedShown)
        lines.append(QStringLiteral("and %1 more").arg(alarms.size() - kMissedShown));
    return lines.join(QLatin1Char('\n'));
}

void ReminderNotifier::send(const QString& summary, const QString& body, const QStringList& actions, const QString& id)
{
    if (NotificationPermission::state(Settings::shared()) != NotificationPermission::State::allowed
        || !bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Arguments follow the order and types of Notify: the zero id replaces no earlier
    // notification, and -1 leaves the expiry to the server.
    call << QStringLiteral("Kestrin") << uint(0) << QStringLiteral("kestrin") << summary << body << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("kestrin")},
                        {QStringLiteral("category"), QStringLiteral("x-kestrin.reminder")}}
         << int(-1);
    // The call does not block. The watcher is a child of this object, which is also the
    // connection's context, so the lambda cannot run after the notifier is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            shown_.insert(reply.value(), id);
        else
            qInfo().noquote() << "Kestrin: a reminder was not shown:" << reply.error().message();
        w->deleteLater();
    });
}

void ReminderNotifier::onActionInvoked(uint notificationId, const QString& action)
{
    const auto it = shown_.constFind(notificationId);
    // The signal can also arrive for other programs' notifications, whose ids are not in the
    // table.
    if (it == shown_.cend())
        return;
    // Copied out because a callback that leads to a change in shown_ could invalidate the
    // iterator.
    const QString id = it.value();
    if ((action == defaultAction || action == openAction) && onOpen)
        onOpen(id);
    else if (action == doneAction && !id.isEmpty() && onDone)
        onDone(id);
}

void ReminderNotifier::onClosed(uint notificationId, uint) { shown_.remove(notificationId); }

} // namespace kestrin
