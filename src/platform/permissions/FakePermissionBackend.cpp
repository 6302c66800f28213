// The scripted permission services.
#include "platform/permissions/FakePermissionBackend.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kestrin {

// A system answer comes back on a later turn of the event loop, as a real one does.
QCoro::Task<> FakePermissionBackend::nextTurn() { co_await QCoro::sleepFor(std::chrono::milliseconds(answerDelayMs)); }

// The call is logged before the wait, but installed is read after it, so a test can change the set
// while the answer is pending. An application that is not installed never becomes running.
QCoro::Task<> FakePermissionBackend::openHidden(QString bundleId)
{
    calls.append(QStringLiteral("openHidden ") + bundleId);
    co_await nextTurn();
    if (installed.contains(bundleId))
        running.insert(bundleId);
}

QCoro::Task<int> FakePermissionBackend::automationCheck(QString bundleId, bool ask)
{
    calls.append(QStringLiteral("check ") + bundleId + (ask ? QStringLiteral(" ask") : QStringLiteral(" quiet")));
    co_await nextTurn();
    // With nothing scripted, a quiet check returns kAutomationWouldAsk and stores nothing; an
    // asking check returns kAutomationGranted and stores it, so later checks of either kind return
    // that code.
    int code = automation.value(bundleId, kAutomationWouldAsk);
    if (ask && code == kAutomationWouldAsk) {
        code = automationAnswer.value(bundleId, kAutomationGranted);
        automation.insert(bundleId, code);
    }
    co_return code;
}

QCoro::Task<> FakePermissionBackend::requestMicrophone()
{
    calls.append(QStringLiteral("ask microphone"));
    co_await nextTurn();
    // Only an undecided state takes the scripted answer: denied stays denied even if
    // microphoneAnswer is granted.
    if (microphone == Access::notDetermined)
        microphone = microphoneAnswer;
}

QCoro::Task<> FakePermissionBackend::requestReminders()
{
    calls.append(QStringLiteral("ask reminders"));
    co_await nextTurn();
    if (reminders == Access::notDetermined)
        reminders = remindersAnswer;
}

QCoro::Task<PermissionBackend::Access> FakePermissionBackend::notificationAccess()
{
    co_await nextTurn();
    // Read after the wait, so the caller gets the value as it is when the answer comes back.
    co_return notifications;
}

QCoro::Task<QString> FakePermissionBackend::requestNotifications()
{
    calls.append(QStringLiteral("ask notifications"));
    co_await nextTurn();
    if (notifications == Access::notDetermined)
        notifications = notificationsAnswer;
    // The notice is returned whatever the resulting access, even when it was settled before the
    // request.
    co_return notificationsNotice;
}

QString FakePermissionBackend::openSettings(const QString& url)
{
    calls.append(QStringLiteral("open ") + url);
    return settingsSentence;
}

} // namespace kestrin
