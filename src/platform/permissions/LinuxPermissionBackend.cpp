// Permissions read from the Linux desktop.
#include "platform/permissions/LinuxPermissionBackend.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "notes/bridge/NotesHost.h"
#include "notes/bridge/NotesHostError.h"
#include "platform/audio/AudioModule.h"
#include "platform/frontwindow/PortalScreenshotSource.h"
#include "platform/notifications/FreedesktopNotifier.h"
#include "platform/notifications/NotificationPermission.h"
#include "platform/reminders/ReminderFolder.h"
#include "platform/session/DesktopSession.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <qcoro/qcoroprocess.h>

#include <unistd.h>

namespace kestrin {

namespace {

const QString kNotesBundle = QStringLiteral("kestrin-notes-host");
// The doctor's access test: the notes host counts its folders.
const QByteArray kProbeRequest = QByteArrayLiteral("{\"op\":\"probe\"}");
constexpr int kProbeTimeLimitMs = 45000;

struct Browser {
    const char* bundleId;
    QStringList executables; // as found on PATH
    QStringList processes;   // executable names of a running instance
};

// The known browsers, by the names of their desktop files.
const QList<Browser>& browsers()
{
    static const QList<Browser> table = {
        {"google-chrome", {"google-chrome", "google-chrome-stable"}, {"chrome"}},
        {"brave-browser", {"brave-browser", "brave-browser-stable", "brave"}, {"brave"}},
        {"microsoft-edge", {"microsoft-edge", "microsoft-edge-stable"}, {"msedge"}},
        {"vivaldi-stable", {"vivaldi", "vivaldi-stable"}, {"vivaldi-bin"}},
    };
    return table;
}

const Browser* browserFor(const QString& bundleId)
{
    for (const Browser& b : browsers())
        if (bundleId == QLatin1String(b.bundleId))
            return &b;
    return nullptr;
}

bool notesHostExists()
{
    if (Demo::isOn())
        return true; // the demo library stands in for the notes folder
    const QString program = NotesHost::program();
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// The executable names of this user's running processes.
QStringList runningProcessNames()
{
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.front() < QLatin1Char('0') || pid.front() > QLatin1Char('9'))
            continue;
        const QString exe = QFileInfo(proc.filePath(pid + QStringLiteral("/exe"))).symLinkTarget();
        if (!exe.isEmpty())
            names.append(QFileInfo(exe).fileName());
    }
    return names;
}

bool accessible(const QString& path, int mode) { return ::access(QFile::encodeName(path).constData(), mode) == 0; }

} // namespace

LinuxPermissionBackend::LinuxPermissionBackend(QDBusConnection bus) : bus_(std::move(bus)) {}

int LinuxPermissionBackend::automationCode(int exitCode, const QByteArray& standardError)
{
    if (exitCode == 0)
        return kAutomationGranted;
    // Nothing here asks the user, so the host never answers "would ask".
    const std::optional<NotesHostError> failure =
        exitCode == 1 ? NotesHostError::fromLine(standardError) : std::nullopt;
    if (failure && failure->kind() == NotesHostError::Kind::denied)
        return kAutomationDenied;
    return -1;
}

QString LinuxPermissionBackend::settingsTopic(const QString& url)
{
    if (url.startsWith(QLatin1String("settings:notifications")))
        return QStringLiteral("notifications");
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    return q < 0 ? QString() : url.mid(q + 1);
}

QString LinuxPermissionBackend::settingsPlace(const QString& topic)
{
    if (topic == QLatin1String("Privacy_Automation"))
        return QStringLiteral("Linux has no automation switch: Kestrin reaches your notes through its notes host, "
                              "and a browser's window title needs none.");
    if (topic == QLatin1String("Privacy_Reminders"))
        return QStringLiteral("Reminders are kept as task files in ") + ReminderFolder::shared().path()
               + QStringLiteral("; Kestrin needs to read and write that folder.");
    if (topic == QLatin1String("Privacy_Microphone"))
        return QStringLiteral("Microphones are set up in your desktop's sound settings; Kestrin needs a recording "
                              "device your account may open.");
    if (topic == QLatin1String("Privacy_ScreenCapture"))
        return QStringLiteral("Linux has no Screen Recording switch: on an X11 desktop Kestrin takes the window's "
                              "picture itself; a Wayland desktop takes it through its screenshot portal, which may "
                              "ask you first.");
    if (topic == QLatin1String("notifications"))
        return QStringLiteral("Kestrin keeps this switch itself: turn notifications on or off in Kestrin's "
                              "permissions or in Settings → Home. Your desktop's notification settings decide how "
                              "they are shown.");
    return {};
}

bool LinuxPermissionBackend::browserRunningIn(const QString& bundleId, const QStringList& processNames)
{
    const Browser* b = browserFor(bundleId);
    if (!b)
        return false;
    for (const QString& name : b->processes)
        if (processNames.contains(name))
            return true;
    return false;
}

bool LinuxPermissionBackend::isInstalled(const QString& bundleId)
{
    if (bundleId == kNotesBundle)
        return notesHostExists();
    const Browser* b = browserFor(bundleId);
    if (!b)
        return false;
    for (const QString& exe : b->executables)
        if (!QStandardPaths::findExecutable(exe).isEmpty())
            return true;
    return false;
}

bool LinuxPermissionBackend::isRunning(const QString& bundleId)
{
    // The notes host is started for each script, so it is there when installed.
    if (bundleId == kNotesBundle)
        return notesHostExists();
    return browserRunningIn(bundleId, runningProcessNames());
}

QCoro::Task<> LinuxPermissionBackend::openHidden(QString bundleId)
{
    // Nothing to start: the notes host runs per script, and browsers are
    // never started on the user's behalf.
    (void)bundleId;
    co_return;
}

QCoro::Task<int> LinuxPermissionBackend::automationCheck(QString bundleId, bool ask)
{
    (void)ask; // nothing here asks the user
    if (bundleId != kNotesBundle)
        co_return browserFor(bundleId) ? kAutomationGranted : -1;
    if (Demo::isOn())
        co_return kAutomationGranted;
    QProcess process;
    process.setProgram(NotesHost::program());
    process.start(QIODevice::ReadWrite);
    if (!co_await qCoro(process).waitForStarted())
        co_return -1;
    process.write(kProbeRequest);
    process.closeWriteChannel();
    if (!co_await qCoro(process).waitForFinished(kProbeTimeLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        co_return -1;
    }
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return automationCode(status, process.readAllStandardError());
}

PermissionBackend::Access LinuxPermissionBackend::microphoneFrom(bool soundServerInputs,
                                                                 const QList<bool>& captureNodesOpenable)
{
    // Linux asks no permission: an input the sound server (PipeWire,
    // PulseAudio) offers can be recorded. Only capture devices this account
    // may not open read as refused; with no device at all, recording is
    // tried and fails as "is a microphone connected?".
    if (soundServerInputs || captureNodesOpenable.contains(true) || captureNodesOpenable.isEmpty())
        return Access::granted;
    return Access::denied;
}

namespace {

// Asked of a module of ours that links Qt Multimedia and the sound server's
// libraries: the application loads them only when it needs them.
bool soundServerInputs()
{
    using Entry = bool (*)();
    static const Entry entry = [] {
        QLibrary library(QDir(InstallLayout::programDir()).filePath(QString::fromLatin1(kAudioInputsModule)));
        return reinterpret_cast<Entry>(library.resolve(kAudioInputsEntry));
    }();
    return entry && entry();
}

} // namespace

namespace {

// Whether each capture device may be opened by this account. ALSA capture
// devices are named pcmC<card>D<device>c.
QList<bool> captureNodes()
{
    QList<bool> openable;
    const QDir snd(QStringLiteral("/dev/snd"));
    for (const QString& name : snd.entryList({QStringLiteral("pcmC*D*c")}, QDir::System | QDir::Files))
        openable.append(accessible(snd.filePath(name), R_OK | W_OK));
    return openable;
}

} // namespace

PermissionBackend::Access LinuxPermissionBackend::microphoneAccess()
{
    return microphoneFrom(soundServerInputs(), captureNodes());
}

QCoro::Task<> LinuxPermissionBackend::requestMicrophone() { co_return; }

PermissionBackend::Access LinuxPermissionBackend::remindersAccess()
{
    switch (ReminderFolder::shared().authorization()) {
    case ReminderFolder::Authorization::notDetermined: return Access::notDetermined;
    case ReminderFolder::Authorization::fullAccess: return Access::granted;
    default: return Access::denied;
    }
}

QCoro::Task<> LinuxPermissionBackend::requestReminders()
{
    // Saying yes makes the folder, private to the user.
    ReminderFolder::shared().requestFullAccess();
    co_return;
}

bool LinuxPermissionBackend::screenCaptureAllowed()
{
    // As the capture layer is chosen: by the session, not Qt's display backend.
    const DesktopSession::Kind session = DesktopSession::current(
        QGuiApplication::platformName(), [this] { return PortalScreenshotSource::offered(bus_); });
    // Wayland: the desktop portal takes the picture and asks the user itself.
    if (session == DesktopSession::Kind::wayland)
        return PortalScreenshotSource::offered(bus_);
    if (session != DesktopSession::Kind::x11)
        return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && !screen->grabWindow(0, 0, 0, 1, 1).isNull();
}

void LinuxPermissionBackend::requestScreenCapture() {}

QCoro::Task<PermissionBackend::Access> LinuxPermissionBackend::notificationAccess()
{
    switch (NotificationPermission::state(Settings::shared())) {
    case NotificationPermission::State::allowed: co_return Access::granted;
    case NotificationPermission::State::denied: co_return Access::denied;
    case NotificationPermission::State::notAsked: break;
    }
    co_return Access::notDetermined;
}

QString LinuxPermissionBackend::noServiceNotice()
{
    return QStringLiteral("Notifications are on, but no notification service answered on this desktop, so none can "
                          "be shown until one runs.");
}

QCoro::Task<QString> LinuxPermissionBackend::requestNotifications()
{
    // Asking is the user's yes; the first notification shows it works.
    NotificationPermission::set(Settings::shared(), NotificationPermission::State::allowed);
    QCoro::Task<bool> sending = FreedesktopNotifier::sendFirst(bus_);
    const bool shown = co_await std::move(sending);
    co_return shown ? QString() : noServiceNotice();
}

void LinuxPermissionBackend::turnOffNotifications()
{
    NotificationPermission::set(Settings::shared(), NotificationPermission::State::denied);
}

QString LinuxPermissionBackend::missingScreenshotPortalText()
{
    return QStringLiteral("This Wayland session has no screenshot portal (org.freedesktop.portal.Screenshot), so "
                          "Kestrin can't take a picture of the window. Install xdg-desktop-portal with the portal of "
                          "your desktop (xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr), "
                          "log out and in again, then capture again.");
}

QString LinuxPermissionBackend::screenCaptureMissingIn(DesktopSession::Kind session, bool portalOffered)
{
    return session == DesktopSession::Kind::wayland && !portalOffered ? missingScreenshotPortalText() : QString();
}

QString LinuxPermissionBackend::screenCaptureMissing()
{
    const DesktopSession::Kind session = DesktopSession::current(
        QGuiApplication::platformName(), [this] { return PortalScreenshotSource::offered(bus_); });
    if (session != DesktopSession::Kind::wayland)
        return {};
    return screenCaptureMissingIn(session, PortalScreenshotSource::offered(bus_));
}

QString LinuxPermissionBackend::openSettings(const QString& url)
{
    const QString topic = settingsTopic(url);
    // Screen capture has no settings page: what there is to say is the
    // explanation the views already show, which is not said twice.
    if (topic == QLatin1String("Privacy_ScreenCapture"))
        return {};
    // The desktop's own settings page where one exists for the topic.
    QString panel;
    if (topic == QLatin1String("Privacy_Microphone"))
        panel = QStringLiteral("sound");
    else if (topic == QLatin1String("notifications"))
        panel = QStringLiteral("notifications");
    if (!panel.isEmpty()) {
        const QString gnome = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        const QString kde = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
        if (!gnome.isEmpty())
            QProcess::startDetached(gnome, {panel});
        else if (!kde.isEmpty())
            QProcess::startDetached(kde, {panel == QLatin1String("sound") ? QStringLiteral("kcm_pulseaudio")
                                                                          : QStringLiteral("kcm_notifications")});
    }
    return settingsPlace(topic);
}

void LinuxPermissionBackend::activate()
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) {
                window = w;
                break;
            }
    if (window) {
        window->raise();
        window->requestActivate();
    }
}

QString LinuxPermissionBackend::explanation(const QString& kind)
{
    if (kind == QLatin1String("browser"))
        return QStringLiteral("Linux asks no permission for this. On an X11 desktop a capture reads the page's "
                              "address from the browser's address field through the accessibility bus; where the "
                              "browser doesn't show it there (and on Wayland), the capture keeps the window's title.");
    if (kind == QLatin1String("screen")) {
        // A Wayland session without the portal can't take a picture at all:
        // say what is missing and what brings it, not where a switch is.
        if (const QString missing = screenCaptureMissing(); !missing.isEmpty())
            return missing;
        return settingsPlace(QStringLiteral("Privacy_ScreenCapture"));
    }
    // Nothing to record from is no refusal, but it is what a person should see.
    if (kind == QLatin1String("microphone") && !soundServerInputs() && captureNodes().isEmpty())
        return QStringLiteral("No microphone was found: no sound server (PipeWire, PulseAudio) offers an input, and "
                              "this computer has no capture device.");
    return {};
}

} // namespace kestrin
