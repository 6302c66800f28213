// The permissions on a Linux desktop, where most of them have no switch of
// their own. Each one is read from what decides it here:
//   notes access            whether the notes host answers the access probe
//   browser automation      no consent exists: granted for a running browser
//   microphone              granted unless the only recording devices are ones
//                           this account may not open (no sound server input)
//   reminders               what the reminders folder says (ReminderFolder)
//   screen                  whether the display lets us take a picture (X11
//                           does; Wayland through the desktop portal's
//                           screenshots, where the session offers them)
//   notifications           the user's own answer, kept in the settings
//                           (NotificationPermission): the freedesktop service
//                           has no permission of its own
#pragma once

#include "platform/permissions/PermissionBackend.h"
#include "platform/session/DesktopSession.h"

#include <QDBusConnection>
#include <QStringList>

#include <optional>

namespace kestrin {

class LinuxPermissionBackend : public PermissionBackend {
public:
    // The bus the notification service is on.
    explicit LinuxPermissionBackend(QDBusConnection bus = QDBusConnection::sessionBus());

    // The code of an automation check from the probe's exit status and its
    // standard error: granted, denied (the host refused), or -1 for any other failure.
    static int automationCode(int exitCode, const QByteArray& standardError);
    // The Privacy & Security anchor (or "notifications") of a settings address.
    static QString settingsTopic(const QString& url);
    // The sentence that says where a setting lives on this system.
    static QString settingsPlace(const QString& topic);
    // The microphone from what the sound server offers (Qt Multimedia's
    // inputs) and, for each ALSA capture device, whether we may open it.
    static Access microphoneFrom(bool soundServerInputs, const QList<bool>& captureNodesOpenable);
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
    QCoro::Task<QString> requestNotifications() override;
    bool keepsNotificationChoice() override { return true; }
    void turnOffNotifications() override;
    QString openSettings(const QString& url) override;
    void activate() override;
    QString explanation(const QString& kind) override;

    static QString noServiceNotice();
    // What a Wayland session without the screenshot portal lacks, and what to
    // install; empty on any other session, or with the portal.
    QString screenCaptureMissing() override;
    static QString missingScreenshotPortalText();
    // The rule itself: only a Wayland session without the portal lacks one.
    static QString screenCaptureMissingIn(DesktopSession::Kind session, bool portalOffered);

private:
    QDBusConnection bus_;
};

} // namespace kestrin
