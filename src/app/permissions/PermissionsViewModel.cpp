// The Permissions screen's rows and requests.
#include "app/permissions/PermissionsViewModel.h"

#include "app/permissions/Permissions.h"

#include <QPointer>
#include <QVariantMap>

namespace kestrin {

// Both change signals end in rowsChanged because rows() and restartNotice() keep no copy: they
// read perms_ again on each call, so telling the view to re-read is enough. perms_ is held by
// reference and must outlive this object.
PermissionsViewModel::PermissionsViewModel(Permissions& perms, std::optional<PermissionKind> focus, QObject* parent)
    : QObject(parent), perms_(perms), focus_(focus)
{
    connect(&perms_, &Permissions::statesChanged, this, &PermissionsViewModel::rowsChanged);
    connect(&perms_, &Permissions::browsersChanged, this, &PermissionsViewModel::rowsChanged);
    // settingsOpened also fires when the sentence is the same as last time. The comparison drops
    // such repeats, so noticeChanged is emitted only when notice_ really differs.
    connect(&perms_, &Permissions::settingsOpened, this, [this](const QString& notice) {
        if (notice_ == notice)
            return;
        notice_ = notice;
        Q_EMIT noticeChanged();
    });
}

PermissionsViewModel::PermissionsViewModel(QObject* parent)
    : PermissionsViewModel(Permissions::shared(), std::nullopt, parent)
{
}

void PermissionsViewModel::setFocusName(const QString& kind)
{
    // A name that maps to no kind gives an empty optional, which then becomes the focus and so
    // removes the highlight. The focus is part of each row, hence rowsChanged rather than a signal
    // of its own.
    const std::optional<PermissionKind> k = permissionKind(kind);
    if (focus_ == k)
        return;
    focus_ = k;
    Q_EMIT rowsChanged();
}

QString PermissionsViewModel::description(PermissionKind kind, const QList<KnownBrowser>& browsers)
{
    switch (kind) {
    case PermissionKind::notes:
        return QStringLiteral("To read your notes so they can be searched and asked about, and to save notes you "
                              "create or approve. Nothing in your notes changes unless you ask.");
    case PermissionKind::reminders:
        return QStringLiteral("To show your reminders by day so you can plan and move them, and to add reminders "
                              "when you ask. They stay in your reminders folder.");
    case PermissionKind::microphone:
        return QStringLiteral("Only while you dictate a note. The recording is sent to OpenRouter to be transcribed "
                              "and is not kept.");
    case PermissionKind::screen:
        return QStringLiteral(
            "Only when you press Ctrl+Alt+Super+N or choose Capture in the tray menu: one picture of the window "
            "in front, sent to the AI to read. Nothing is recorded in the background.");
    case PermissionKind::browser: {
        QString text = QStringLiteral("Only when you capture a web page: the address and title of the tab in front, "
                                      "so the note links back to the page. Not your history, other tabs or passwords.");
        // The installed browsers are named at the end of the sentence: two called A and B add "
        // (A, B)". With none installed the brackets are left out altogether.
        if (!browsers.isEmpty()) {
            QStringList names;
            for (const KnownBrowser& b : browsers)
                names.append(b.name);
            text += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
        }
        return text;
    }
    case PermissionKind::notifications:
        return QStringLiteral("At most once a day: an older note that connects to something you wrote this week. "
                              "Only note titles show, never their text.");
    }
    // Reached only by a value outside the enumeration, since each case above returns. Leaving out
    // a default lets the compiler warn when a new kind has no text here.
    return {};
}

// A running request wins over the state, so a granted permission still shows the spinner while
// working. After that only two kinds differ from the rest: notes offers allow when notAsked or
// unknown, and browser shows firstCapture when unknown. Unknown for the microphone, for example,
// gives turnOn. noInput is not chosen here, because it depends on the explanation text that rows()
// has at hand.
PermissionsViewModel::Control PermissionsViewModel::controlFor(PermissionKind kind, PermissionState state, bool working)
{
    if (working)
        return Control::spinner;
    switch (state) {
    case PermissionState::granted: return Control::on;
    case PermissionState::denied: return Control::off;
    case PermissionState::notAsked: return kind == PermissionKind::notes ? Control::allow : Control::turnOn;
    case PermissionState::needsRestart: return Control::openSettings;
    case PermissionState::unknown:
        if (kind == PermissionKind::notes)
            return Control::allow;
        return kind == PermissionKind::browser ? Control::firstCapture : Control::turnOn;
    }
    return Control::turnOn;
}

QString PermissionsViewModel::controlName(Control c)
{
    switch (c) {
    case Control::spinner: return QStringLiteral("spinner");
    case Control::on: return QStringLiteral("on");
    case Control::off: return QStringLiteral("off");
    case Control::allow: return QStringLiteral("allow");
    case Control::turnOn: return QStringLiteral("turnOn");
    case Control::openSettings: return QStringLiteral("openSettings");
    case Control::firstCapture: return QStringLiteral("firstCapture");
    case Control::noInput: return QStringLiteral("noInput");
    }
    return {};
}

// Builds the whole list afresh on each read, in the order of kAllPermissionKinds. The map keys are
// the names the view uses, so renaming one here means renaming it there too.
QVariantList PermissionsViewModel::rows() const
{
    QVariantList out;
    for (PermissionKind k : kAllPermissionKinds) {
        QVariantMap row;
        row.insert(QStringLiteral("kind"), permissionRawValue(k));
        row.insert(QStringLiteral("title"), permissionTitle(k));
        row.insert(QStringLiteral("tag"), permissionTag(k));
        row.insert(QStringLiteral("symbol"), permissionSymbol(k));
        const QString explanation = perms_.explanation(permissionRawValue(k));
        // Comparing an empty optional with a kind is false, so with no request running no row
        // counts as working. The focused entry below relies on the same rule.
        Control control = controlFor(k, perms_.state(k), working_ == k);
        // The description is kept in a variable because the microphone case below may still add
        // the explanation to it before it goes into the row.
        QString text = description(k, perms_.browsers());
        // Allowed with no microphone to record from: said as the system reports it, not as "On".
        if (k == PermissionKind::microphone && control == Control::on && !explanation.isEmpty()) {
            control = Control::noInput;
            text += u' ' + explanation;
        }
        row.insert(QStringLiteral("description"), text);
        row.insert(QStringLiteral("explanation"), explanation);
        row.insert(QStringLiteral("focused"), focus_ == k);
        row.insert(QStringLiteral("control"), controlName(control));
        out.append(row);
    }
    return out;
}

bool PermissionsViewModel::restartNotice() const
{
    return perms_.state(PermissionKind::screen) == PermissionState::needsRestart;
}

// The returned task is dropped on purpose: a QCoro task starts at once and keeps running without
// its handle. Its results come back through the signals connected in the constructor.
void PermissionsViewModel::shown() { perms_.refresh(); }

// There is one slot for all kinds, so a second request moves the spinner to its own row while the
// first is still running.
void PermissionsViewModel::setWorking(std::optional<PermissionKind> kind)
{
    if (working_ == kind)
        return;
    working_ = kind;
    Q_EMIT rowsChanged();
}

void PermissionsViewModel::request(const QString& kind)
{
    if (const std::optional<PermissionKind> k = permissionKind(kind))
        requestKind(*k);
}

QCoro::Task<> PermissionsViewModel::requestKind(PermissionKind kind)
{
    // The view model can be destroyed while the coroutine is suspended, for instance when the
    // screen closes. The QPointer then turns null, and the check after the wait keeps the code
    // from touching a dead object.
    QPointer<PermissionsViewModel> self(this);
    Permissions* perms = &perms_;
    // Set before the wait so that the spinner is announced before the request begins.
    setWorking(kind);
    co_await perms->request(kind);
    // Several requests may run; the first to end clears the spinner.
    if (self)
        setWorking(std::nullopt);
}

// Unlike request(), this leaves working_ alone, so the row shows no spinner. A name that maps to
// no kind does nothing.
void PermissionsViewModel::turnOff(const QString& kind)
{
    if (const std::optional<PermissionKind> k = permissionKind(kind))
        perms_.turnOff(*k);
}

void PermissionsViewModel::reopen() { perms_.relaunch(); }

} // namespace kestrin
