// A scripted stand-in for the system's permission services, for tests: each
// authorisation is a field, each request turns "not determined" into the
// scripted answer, and every call that reaches the system is logged.
#pragma once

#include "platform/permissions/PermissionBackend.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace kestrin {

class FakePermissionBackend : public PermissionBackend {
public:
    QSet<QString> installed;
    QSet<QString> running;
    // The automation code per application; kAutomationWouldAsk when unset.
    QHash<QString, int> automation;
    // What the user answers when asked for automation (granted or denied).
    QHash<QString, int> automationAnswer;

    Access microphone = Access::notDetermined;
    Access microphoneAnswer = Access::granted;
    Access reminders = Access::notDetermined;
    Access remindersAnswer = Access::granted;
    Access notifications = Access::notDetermined;
    Access notificationsAnswer = Access::granted;
    // What a notification request tells the user.
    QString notificationsNotice;
    bool screenAllowed = false;
    QString screenMissing;

    // How long a system answer takes to come back.
    int answerDelayMs = 1;

    QHash<QString, QString> explanations;
    QString settingsSentence;

    // "activate", "openHidden <id>", "check <id> ask|quiet", "ask microphone",
    // "ask reminders", "ask notifications", "ask screen", "open <url>".
    QStringList calls;

    bool isInstalled(const QString& bundleId) override { return installed.contains(bundleId); }
    bool isRunning(const QString& bundleId) override { return running.contains(bundleId); }
    QCoro::Task<> openHidden(QString bundleId) override;
    QCoro::Task<int> automationCheck(QString bundleId, bool ask) override;
    Access microphoneAccess() override { return microphone; }
    QCoro::Task<> requestMicrophone() override;
    Access remindersAccess() override { return reminders; }
    QCoro::Task<> requestReminders() override;
    bool screenCaptureAllowed() override { return screenAllowed; }
    void requestScreenCapture() override { calls.append(QStringLiteral("ask screen")); }
    QString screenCaptureMissing() override { return screenMissing; }
    QCoro::Task<Access> notificationAccess() override;
    QCoro::Task<QString> requestNotifications() override;
    QString openSettings(const QString& url) override;
    void activate() override { calls.append(QStringLiteral("activate")); }
    QString explanation(const QString& kind) override { return explanations.value(kind); }

private:
    QCoro::Task<> nextTurn();
};

} // namespace kestrin
