// The permissions on a Linux desktop, where most of them have no switch of
// their own. Each one is read from what decides it here:
//   Apple Notes automation  whether the notes host answers the access probe
//   browser automation      no consent exists: granted for a running browser
//   microphone              whether a recording device exists that we may open
//   reminders               what the reminders folder says (ReminderFolder)
//   screen                  whether the display lets us take a picture (X11 does,
//                           Wayland does not)
//   notifications           whether the freedesktop notification service is on
//                           the session bus
#pragma once

#include "platform/permissions/PermissionBackend.h"

#include <QStringList>

#include <optional>

namespace kestrin {

class LinuxPermissionBackend : public PermissionBackend {
public:
    // The code of an automation check from the probe's exit status and its
    // standard error: 0, -1743, -1744, or -1 for any other failure.
    static int automationCode(int exitCode, const QString& errorText);
    // The Privacy & Security anchor (or "notifications") of a settings address.
    static QString settingsTopic(const QString& url);
    // The sentence that says where a setting lives on this system.
    static QString settingsPlace(const QString& topic);
    // What the executable names of running processes say about a browser.
    static bool browserRunningIn(const QString& bundleId, const QStringList& processNames);

    bool isInstalled(const QString& bundleId) override;
    bool isRunning(const QString& bundleId) override;
    QCoro::Task<> openHidden(QString bundleId) override;
    QCoro::Task<int> automationCheck(QString bundleId, bool ask) override;
    Access microphoneAccess() override;
    QCoro::Task<> requestMicrophone() override;
    Access remindersAccess() override;
    QCoro::Task<> requestReminders() override;
    bool screenCaptureAllowed() override;
    void requestScreenCapture() override;
    QCoro::Task<Access> notificationAccess() override;
    QCoro::Task<> requestNotifications() override;
    QString openSettings(const QString& url) override;
    void activate() override;
    QString explanation(const QString& kind) override;
};

} // namespace kestrin
