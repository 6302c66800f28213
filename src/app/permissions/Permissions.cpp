// The permission states, their requests and the relaunch.
#include "app/permissions/Permissions.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/bridge/Pause.h"
#include "platform/permissions/LinuxPermissionBackend.h"
#include "app/shell/FirstFrame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdlib>

namespace kestrin {

namespace {

using namespace std::chrono_literals;

// Keeps the last known state of each permission and runs the requests that can change it.
// refresh() reads all states from the backend without prompting and publishes them together;
// request() prompts or opens the settings, then refreshes, so whoever awaits it can read the new
// state at once. Notices from the backend go out through publishNotice(). The coroutines hold a
// guarded pointer and test it after a wait before they touch members again. The setting named here
// remembers that screen capture was asked for, which the backend's answer alone doesn't tell.
const QString kScreenAskedKey = QStringLiteral("permissions.screenAsked");

// Yields neither needsRestart nor unknown; those come from other checks. A value outside the enum
// counts as denied, so it can't pass for a grant.
PermissionState fromAccess(PermissionBackend::Access a)
{
    switch (a) {
    case PermissionBackend::Access::notDetermined: return PermissionState::notAsked;
    case PermissionBackend::Access::granted: return PermissionState::granted;
    case PermissionBackend::Access::denied: return PermissionState::denied;
    }
    return PermissionState::denied;
}

// A text as one word for the shell: in single quotes, each quote inside
// written as '\''.
QString shellQuoted(const QString& text)
{
    // The text it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
    // Within single quotes the shell expands nothing else.
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

PermissionState combineBrowsers(const QList<PermissionState>& each)
{
    if (each.isEmpty())
        return PermissionState::unknown;
    // The order is the ranking: one granted browser is enough, and a refusal outranks a browser
    // not asked yet. So unknown, notAsked and denied together give denied.
    for (PermissionState wanted : {PermissionState::granted, PermissionState::denied, PermissionState::notAsked})
        if (each.contains(wanted))
            return wanted;
    return PermissionState::unknown;
}

} // namespace

Permissions::Permissions(Settings& defaults, std::unique_ptr<PermissionBackend> backend, QObject* parent)
    : QObject(parent), defaults_(defaults), backend_(std::move(backend))
{
}

Permissions::~Permissions() = default;

Permissions& Permissions::shared()
{
    return sharedInstance<Permissions>(
        [] { return new Permissions(Settings::shared(), std::make_unique<LinuxPermissionBackend>()); });
}

void Permissions::setShared(Permissions* permissions) { installShared(permissions); }

Permissions* Permissions::create(QQmlEngine*, QJSEngine*)
{
    Permissions* p = &shared();
    // Without this the QML engine would take the shared object as its own and delete it with
    // itself.
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}

const QList<KnownBrowser>& Permissions::knownBrowsers()
{
    static const QList<KnownBrowser> table = {
        {QStringLiteral("Google Chrome"), QStringLiteral("google-chrome")},
        {QStringLiteral("Brave"), QStringLiteral("brave-browser")},
        {QStringLiteral("Microsoft Edge"), QStringLiteral("microsoft-edge")},
        {QStringLiteral("Vivaldi"), QStringLiteral("vivaldi-stable")},
    };
    return table;
}

PermissionState Permissions::automationResult(int code)
{
    switch (code) {
    case PermissionBackend::kAutomationGranted: return PermissionState::granted;
    case PermissionBackend::kAutomationDenied: return PermissionState::denied;
    case PermissionBackend::kAutomationWouldAsk: return PermissionState::notAsked;
    // A code that is none of the three is no answer, so it isn't taken for a refusal.
    default: return PermissionState::unknown;
    }
}

QCoro::Task<PermissionState> Permissions::automationState(QString bundleId, bool ask)
{
    // A program that isn't running is not checked, so even ask = true brings up no prompt for it.
    // The id is taken by value and stays valid across the wait.
    if (!backend_->isRunning(bundleId))
        co_return PermissionState::unknown;
    const int code = co_await backend_->automationCheck(bundleId, ask);
    co_return automationResult(code);
}

void Permissions::startRefresh()
{
    FirstFrame::whenDrawn([this] { refresh(); }, this);
}

void Permissions::startNotificationsRefresh()
{
    FirstFrame::whenDrawn([this] { refreshNotifications(); }, this);
}

QCoro::Task<> Permissions::refreshNotifications()
{
    QPointer<Permissions> self(this);
    const PermissionBackend::Access notifications = co_await backend_->notificationAccess();
    if (!self)
        co_return;
    // Changes this one entry and leaves the others as they were, unlike refresh(), which replaces
    // the whole map.
    states_.insert(PermissionKind::notifications, fromAccess(notifications));
    Q_EMIT statesChanged();
}

QCoro::Task<> Permissions::refresh()
{
    QPointer<Permissions> self(this);
    QList<KnownBrowser> installed;
    for (const KnownBrowser& b : knownBrowsers())
        if (backend_->isInstalled(b.bundleId))
            installed.append(b);
    // Compared first, so a refresh that finds the same browsers sends no browsersChanged().
    if (browsers_ != installed) {
        browsers_ = installed;
        Q_EMIT browsersChanged();
    }

    // Filled on the side while the checks wait, so readers see the old states until all the new
    // ones are in.
    QHash<PermissionKind, PermissionState> next;
    // With false the check must not prompt: a refresh also runs when the user has only come back
    // to the window.
    const PermissionState notes = co_await automationState(QString::fromLatin1(kNotesBundle), false);
    if (!self)
        co_return;
    next.insert(PermissionKind::notes, notes);
    next.insert(PermissionKind::microphone, fromAccess(backend_->microphoneAccess()));
    next.insert(PermissionKind::reminders, fromAccess(backend_->remindersAccess()));
    // Asked, it may take effect at the next start; but reopening doesn't
    // bring what the desktop lacks (its screenshot portal), which the
    // explanation names: that stays to be checked again.
    if (backend_->screenCaptureAllowed())
        next.insert(PermissionKind::screen, PermissionState::granted);
    else
        next.insert(PermissionKind::screen,
                    defaults_.boolValue(kScreenAskedKey, false) && backend_->screenCaptureMissing().isEmpty()
                        ? PermissionState::needsRestart
                        : PermissionState::notAsked);
    QList<PermissionState> each;
    // Goes through the local list, as another refresh may replace browsers_ during the waits.
    for (const KnownBrowser& b : installed) {
        if (!backend_->isRunning(b.bundleId)) {
            each.append(PermissionState::unknown);
            continue;
        }
        const int code = co_await backend_->automationCheck(b.bundleId, false);
        if (!self)
            co_return;
        each.append(automationResult(code));
    }
    const PermissionBackend::Access notifications = co_await backend_->notificationAccess();
    if (!self)
        co_return;
    next.insert(PermissionKind::notifications, fromAccess(notifications));
    next.insert(PermissionKind::browser, combineBrowsers(each));
    // Replaced before the signal, so a listener that calls state() gets the new values.
    states_ = next;
    Q_EMIT statesChanged();
}

QCoro::Task<> Permissions::launchHidden(QString bundleId)
{
    // Leaves a running program alone and gives up quietly when it isn't installed;
    // automationState() then reports unknown.
    if (backend_->isRunning(bundleId) || !backend_->isInstalled(bundleId))
        co_return;
    QPointer<Permissions> self(this);
    co_await backend_->openHidden(bundleId);
    // Gives the program a second and a half to start, so that the check which follows can find it
    // running.
    co_await pause(1500ms);
    if (self)
        backend_->activate();
}

// Each kind is either asked for or sent to its settings page, since a choice already made usually
// can't be asked for again. Each branch that gets to the end goes on to the refresh.
QCoro::Task<> Permissions::request(PermissionKind kind)
{
    QPointer<Permissions> self(this);
    backend_->activate();
    switch (kind) {
    case PermissionKind::notes: {
        const QString notes = QString::fromLatin1(kNotesBundle);
        co_await launchHidden(notes);
        if (!self)
            co_return;
        // With true this check may prompt, unlike the one in refresh().
        const PermissionState answer = co_await automationState(notes, true);
        if (!self)
            co_return;
        if (answer == PermissionState::denied)
            openSystemSettings(QStringLiteral("Privacy_Automation"));
        break;
    }
    case PermissionKind::reminders:
        // Only an open choice can be asked for; both granted and denied lead to the settings page
        // instead.
        if (backend_->remindersAccess() == PermissionBackend::Access::notDetermined) {
            // A function set here takes the place of the backend's own request.
            if (remindersRequest_)
                co_await remindersRequest_();
            else
                co_await backend_->requestReminders();
        } else {
            openSystemSettings(QStringLiteral("Privacy_Reminders"));
        }
        break;
    case PermissionKind::microphone:
        if (backend_->microphoneAccess() == PermissionBackend::Access::notDetermined)
            co_await backend_->requestMicrophone();
        else
            openSystemSettings(QStringLiteral("Privacy_Microphone"));
        break;
    case PermissionKind::screen:
        // Stored before the refresh at the end reads it: with capture not allowed and nothing
        // missing, the state goes from notAsked to needsRestart.
        defaults_.setBool(kScreenAskedKey, true);
        if (!backend_->screenCaptureAllowed())
            backend_->requestScreenCapture();
        // Opened whether or not capture is allowed already.
        openSystemSettings(QStringLiteral("Privacy_ScreenCapture"));
        break;
    case PermissionKind::browser: {
        // Read before the prompts, because a refresh may run during the waits below and change it.
        const PermissionState before = state(PermissionKind::browser);
        // A copy, since that same refresh may replace browsers_ while the loop is suspended.
        const QList<KnownBrowser> installed = browsers_;
        for (const KnownBrowser& b : installed) {
            if (!backend_->isRunning(b.bundleId))
                continue;
            co_await automationState(b.bundleId, true);
            if (!self)
                co_return;
        }
        // A prompt declined just now does not open the settings in the same request.
        if (before == PermissionState::denied)
            openSystemSettings(QStringLiteral("Privacy_Automation"));
        break;
    }
    case PermissionKind::notifications: {
        const PermissionBackend::Access now = co_await backend_->notificationAccess();
        if (!self)
            co_return;
        const bool ours = backend_->keepsNotificationChoice();
        // A denial can be asked about again only where the backend keeps the choice itself. Denied
        // with ours true makes a request; denied with ours false opens the settings, and so does
        // granted in both cases.
        if (now == PermissionBackend::Access::notDetermined || (ours && now == PermissionBackend::Access::denied)) {
            const QString notice = co_await backend_->requestNotifications();
            if (!self)
                co_return;
            publishNotice(notice);
        } else {
            openSystemSettings(settingsAnchor(PermissionKind::notifications));
        }
        break;
    }
    }
    // The reminders and microphone branches wait without a test of their own, so this one covers
    // them.
    if (!self)
        co_return;
    // Awaited, not just started: PermissionAskModel::continueTask() reads the state as soon as
    // request() ends.
    co_await refresh();
}

QString Permissions::settingsAnchor(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::notes:
    case PermissionKind::browser: return QStringLiteral("Privacy_Automation");
    case PermissionKind::reminders: return QStringLiteral("Privacy_Reminders");
    case PermissionKind::microphone: return QStringLiteral("Privacy_Microphone");
    case PermissionKind::screen: return QStringLiteral("Privacy_ScreenCapture");
    case PermissionKind::notifications:
        // Already a whole address, which settingsURL() passes through unchanged; the other kinds
        // return only an anchor.
        return QStringLiteral("settings:notifications?id=") + QGuiApplication::desktopFileName();
    }
    return {};
}

QString Permissions::settingsURL(const QString& anchorOrURL)
{
    if (anchorOrURL.startsWith(QLatin1String("settings:")))
        return anchorOrURL;
    // "Privacy_Microphone" becomes "settings:privacy?Privacy_Microphone".
    return QStringLiteral("settings:privacy?") + anchorOrURL;
}

void Permissions::openSystemSettings(const QString& anchorOrURL)
{
    const QString url = settingsURL(anchorOrURL);
    // An address that doesn't parse strictly is dropped, and then no notice or signal goes out
    // either.
    if (!QUrl(url, QUrl::StrictMode).isValid())
        return;
    publishNotice(backend_->openSettings(url));
}

void Permissions::publishNotice(const QString& notice)
{
    if (notice != settingsNotice_) {
        settingsNotice_ = notice;
        Q_EMIT settingsNoticeChanged();
    }
    // Sent each time, even for an empty or repeated notice, so a listener can count the calls;
    // settingsNoticeChanged() reports only a different text.
    Q_EMIT settingsOpened(notice);
}

QCoro::Task<> Permissions::turnOff(PermissionKind kind)
{
    // Only a choice the backend keeps can be withdrawn here. For the rest the user is taken to the
    // settings, and the states change at a later refresh.
    if (kind == PermissionKind::notifications && backend_->keepsNotificationChoice()) {
        backend_->turnOffNotifications();
        co_await refresh();
        co_return;
    }
    openSystemSettings(settingsAnchor(kind));
}

QStringList Permissions::relaunchArguments(const QStringList& argumentsAfterProgram)
{
    QStringList kept;
    // Drops the two switches and whatever ends in ".png", so the new copy doesn't repeat that run:
    // "--snapshot", "out.png", "--x" leaves just "--x".
    for (const QString& a : argumentsAfterProgram)
        if (a != QLatin1String("--test-relaunch") && a != QLatin1String("--snapshot")
            && !a.endsWith(QLatin1String(".png")))
            kept.append(a);
    return kept;
}

QString Permissions::relaunchScript(const QString& program, qint64 pid, const QStringList& arguments)
{
    // Program and arguments are quoted one by one, so a path with a space stays one word. exec
    // lets the program take the place of the waiting shell.
    QString command = QStringLiteral("exec ") + shellQuoted(program);
    for (const QString& a : arguments)
        command += QLatin1Char(' ') + shellQuoted(a);
    // kill -0 sends no signal and only tells whether the process still exists. The loop looks
    // every 0.2 seconds, then waits 0.4 more. The brackets and the final & put it all in the
    // background, with its output discarded.
    return QStringLiteral("(while kill -0 ") + QString::number(pid)
           + QStringLiteral(" 2>/dev/null; do sleep 0.2; done; sleep 0.4; ") + command
           + QStringLiteral(") >/dev/null 2>&1 &");
}

void Permissions::relaunch()
{
    // The new copy starts only once this one has gone, so it never meets the
    // old one's windows, tray icon or single-instance lock. The shell returns
    // at once; its loop runs in the background.
    const QStringList all = Demo::processArguments();
    // mid(1) leaves out the program's own name, which applicationFilePath() already supplies.
    const QString script = relaunchScript(QCoreApplication::applicationFilePath(), QCoreApplication::applicationPid(),
                                          relaunchArguments(all.mid(1)));
    // Has to come before quit(), as the shell must be waiting on this process id before the
    // process ends.
    QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QCoreApplication::quit();
    // If the event loop still runs two seconds after quit(), the process is ended outright;
    // otherwise the shell would go on waiting and no new copy would start.
    QTimer::singleShot(2000, [] { std::exit(0); });
}

QVariantMap Permissions::statesMap() const
{
    QVariantMap map;
    // A kind without an entry in states_ is left out of the map, not listed as unknown.
    for (auto it = states_.cbegin(); it != states_.cend(); ++it)
        map.insert(permissionRawValue(it.key()), permissionStateName(it.value()));
    return map;
}

QVariantList Permissions::browsersList() const
{
    QVariantList list;
    for (const KnownBrowser& b : browsers_) {
        QVariantMap m;
        m.insert(QStringLiteral("name"), b.name);
        m.insert(QStringLiteral("bundleId"), b.bundleId);
        list.append(m);
    }
    return list;
}

QString Permissions::stateOf(const QString& kind) const
{
    const std::optional<PermissionKind> k = permissionKind(kind);
    // A text that names no kind gives "unknown" as well, so the caller can't tell the two apart.
    return permissionStateName(k ? state(*k) : PermissionState::unknown);
}

void Permissions::startRequest(const QString& kind)
{
    if (const std::optional<PermissionKind> k = permissionKind(kind))
        request(*k);
}

void Permissions::openSettingsOf(const QString& kind)
{
    if (const std::optional<PermissionKind> k = permissionKind(kind))
        openSystemSettings(settingsAnchor(*k));
}

QString Permissions::explanation(const QString& kind) const { return backend_->explanation(kind); }

} // namespace kestrin
