// The system services behind the application's permissions: who is installed
// and running, the automation check, the microphone, reminders, screen capture
// and notification authorisations, and opening the place where a setting
// lives. The permissions model asks only through this layer, so tests can run
// it against a scripted fake. Every call is made on the main thread; calls
// that may take long return tasks and do their waiting off it.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace kestrin {

class PermissionBackend {
public:
    // An authorisation the system keeps for one service.
    enum class Access { notDetermined, granted, denied };

    // Result codes of the automation check; -1 is any other failure.
    static constexpr int kAutomationGranted = 0;
    static constexpr int kAutomationDenied = -2;
    static constexpr int kAutomationWouldAsk = -3; // the user has not been asked yet

    virtual ~PermissionBackend() = default;

    // Applications by identifier ("kestrin-notes-host", a browser's desktop
    // file name).
    virtual bool isInstalled(const QString& bundleId) = 0;
    virtual bool isRunning(const QString& bundleId) = 0;
    // Starts the application without showing it and waits until it is open;
    // errors are dropped.
    virtual QCoro::Task<> openHidden(QString bundleId) = 0;
    // May the application send automation commands to `bundleId`? With `ask`
    // the system may ask the user and the task ends with the answer.
    virtual QCoro::Task<int> automationCheck(QString bundleId, bool ask) = 0;

    virtual Access microphoneAccess() = 0;
    virtual QCoro::Task<> requestMicrophone() = 0;
    virtual Access remindersAccess() = 0;
    virtual QCoro::Task<> requestReminders() = 0;
    // Whether a picture of another application's window can be taken now.
    virtual bool screenCaptureAllowed() = 0;
    virtual void requestScreenCapture() = 0;
    // What this desktop lacks before any picture can be taken (a Wayland
    // session without its screenshot portal), as a sentence naming it and
    // what to install; empty when nothing is missing. Reopening the
    // application doesn't bring what is missing.
    virtual QString screenCaptureMissing() { return {}; }
    virtual QCoro::Task<Access> notificationAccess() = 0;
    // Asks for notifications; ends with what the user should be told beside
    // the answer (that no notification service answered, say), or empty.
    virtual QCoro::Task<QString> requestNotifications() = 0;
    // True where the system has no notification switch and the application
    // keeps the user's choice itself: a request then also turns a "denied"
    // back on, and turnOffNotifications() records "denied".
    virtual bool keepsNotificationChoice() { return false; }
    virtual void turnOffNotifications() {}

    // Opens a settings address (see Permissions::openSystemSettings);
    // returns the sentence that tells the user where that setting lives here,
    // empty when there is nothing to add.
    virtual QString openSettings(const QString& url) = 0;
    // Brings the application to the front.
    virtual void activate() = 0;
    // What this system does for a permission that the views should say
    // (for example that it needs no switch at all); empty when nothing.
    virtual QString explanation(const QString& kind) = 0;
};

} // namespace kestrin
