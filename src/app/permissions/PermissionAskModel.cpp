// The ask window's texts and answer rules.
#include "app/permissions/PermissionAskModel.h"

#include "app/permissions/Permissions.h"

#include <QGuiApplication>
#include <QPointer>

namespace kestrin {

namespace {

// Supplies what the ask window shows and turns its buttons into an answer. Labels and enabled
// states are worked out from the state Permissions holds, so one stateChanged signal updates them
// all. A yes can come from continueTask(), after a request, from activationRun(), after the
// application came back to the front, or from pressSecond(), once a notice has been read; each
// goes through the done callback. Both coroutines work on copies and a guarded pointer, as the
// model may be deleted while they wait.
QCoro::Task<> activationRun(QPointer<PermissionAskModel> model, Permissions* perms, PermissionKind kind,
                            std::function<void(bool)> done)
{
    co_await perms->refresh();
    if (model)
        Q_EMIT model->checked();
    // Tested after the wait, because a request may have started while the refresh ran; that
    // request then gives the answer itself.
    if (model && model->answerPending())
        co_return;
    // Any other state gives no answer, so the window stays open. done is called even when the
    // model has gone.
    if (perms->state(kind) == PermissionState::granted && done)
        done(true);
}

} // namespace

// Each entry lists question, points, consequence and system note in that order. The consequence is
// the rest of a sentence that consequence() opens with "If you say no, ", which is why most start
// in lower case. An empty last entry means the kind has no system note.
PermissionAskModel::Texts PermissionAskModel::texts(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::notes:
        return {QStringLiteral("Read your notes?"),
                {QStringLiteral("Your notes are read so you can search them and ask about them."),
                 QStringLiteral("Nothing in your notes changes unless you ask.")},
                QStringLiteral("Kestrin can't search your notes."),
                {}};
    case PermissionKind::reminders:
        return {QStringLiteral("Use your reminders?"),
                {QStringLiteral("Used to add reminders when you ask, and to show them by day in the Reminders tab."),
                 QStringLiteral("They stay in your reminders folder.")},
                QStringLiteral("reminders stay off. Everything else works."),
                {}};
    case PermissionKind::microphone:
        return {QStringLiteral("Use the microphone for dictation?"),
                {QStringLiteral("Only while the record button is on."),
                 QStringLiteral("The audio is sent to OpenRouter to be turned into text, and is not kept.")},
                QStringLiteral("you can type your notes instead. Everything else works."),
                {}};
    case PermissionKind::screen:
        return {QStringLiteral("Let Kestrin see the window you capture?"),
                {QStringLiteral("Only when you press Ctrl+Alt+Super+N or choose Capture in the tray menu."),
                 QStringLiteral("One picture of the window in front is sent to the AI to read."),
                 QStringLiteral("Nothing is recorded in the background, and nothing is captured until you ask.")},
                QStringLiteral("capture stays off. Everything else works."),
                QStringLiteral("Your desktop decides this: X11 desktops let Kestrin take the picture, Wayland "
                               "desktops take it through their screenshot portal.")};
    case PermissionKind::browser:
        return {QStringLiteral("Read the address of the page you capture?"),
                {QStringLiteral("Only when you capture a web page."),
                 QStringLiteral("Just the address and title of the tab in front, so the note links back to the page."),
                 QStringLiteral("Not your history, other tabs, or anything you type.")},
                QStringLiteral("captures still work, just without the link to the page."),
                QStringLiteral("Kestrin reads the address from the browser's address field through your desktop's "
                               "accessibility bus, where the browser shows it there.")};
    case PermissionKind::notifications:
        return {QStringLiteral("Get a daily find from your notes?"),
                {QStringLiteral("At most one a day, around the time you usually write."),
                 QStringLiteral("An older note that connects to something you wrote this week."),
                 QStringLiteral("Only note titles show, never their text. Hidden folders are never used.")},
                QStringLiteral("the finds stay on Home, in Discover."),
                {}};
    }
    return {};
}

PermissionAskModel::PermissionAskModel(PermissionKind kind, Permissions& perms, std::function<void(bool)> done,
                                       QObject* parent)
    : QObject(parent), kind_(kind), perms_(perms), done_(std::move(done))
{
    // Passed straight on: each refresh of the states makes the window read its button texts again.
    connect(&perms_, &Permissions::statesChanged, this, &PermissionAskModel::stateChanged);
    // The same notice twice signals once. An empty notice that follows a text is a change too and
    // clears it.
    connect(&perms_, &Permissions::settingsOpened, this, [this](const QString& notice) {
        if (notice_ == notice)
            return;
        notice_ = notice;
        Q_EMIT noticeChanged();
    });
    // The user may have turned the permission on elsewhere, so coming back to the application
    // checks again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            applicationActivated();
    });
}

QString PermissionAskModel::systemNote() const
{
    // The permission layer's own words, where it has some, for kinds with a note.
    const QString here = perms_.explanation(kindName());
    // A kind without a note of its own stays without one: for the microphone the result is empty
    // whatever perms_ explains, while for the screen the explanation replaces the text above if
    // there is one.
    const QString note = texts(kind_).systemNote;
    return here.isEmpty() || note.isEmpty() ? note : here;
}

PermissionState PermissionAskModel::state() const { return perms_.state(kind_); }

QString PermissionAskModel::firstButton() const
{
    return state() == PermissionState::needsRestart ? QStringLiteral("Later") : QStringLiteral("Not now");
}

QString PermissionAskModel::secondButton() const
{
    switch (state()) {
    case PermissionState::denied: return QStringLiteral("Where to Turn It On");
    case PermissionState::needsRestart: return QStringLiteral("Reopen Kestrin");
    // Covers notAsked and unknown, and also granted while a notice waits to be read.
    default: return QStringLiteral("Continue");
    }
}

bool PermissionAskModel::secondEnabled() const
{
    const PermissionState s = state();
    // These two presses open the settings or relaunch and start no request, so a running one
    // doesn't block them.
    if (s == PermissionState::denied || s == PermissionState::needsRestart)
        return true;
    return !asking_;
}

void PermissionAskModel::setAsking(bool on)
{
    if (asking_ == on)
        return;
    asking_ = on;
    // asking and secondEnabled have no signal of their own; both are announced through this one.
    Q_EMIT stateChanged();
}

void PermissionAskModel::pressFirst()
{
    // An empty std::function throws when called, hence the test.
    if (done_)
        done_(false);
}

void PermissionAskModel::pressSecond()
{
    // The user has read what the request left to say: the answer stands.
    if (noticeToRead_ && state() == PermissionState::granted) {
        if (done_)
            done_(true);
        return;
    }
    switch (state()) {
    // The window stays open here; a permission turned on in the settings is noticed by
    // applicationActivated().
    case PermissionState::denied: perms_.openSystemSettings(Permissions::settingsAnchor(kind_)); return;
    case PermissionState::needsRestart: perms_.relaunch(); return;
    default:
        // setAsking(true) runs before the task first suspends, so a second press already finds
        // asking_ set.
        if (!asking_)
            continueTask();
        return;
    }
}

QCoro::Task<> PermissionAskModel::continueTask()
{
    QPointer<PermissionAskModel> self(this);
    Permissions* perms = &perms_;
    const PermissionKind kind = kind_;
    // A window closed meanwhile still hands its answer over; the ask it
    // belonged to decides whether that answer still counts.
    const std::function<void(bool)> done = done_;
    setAsking(true);
    // Lives in this coroutine's frame and is counted by reference, so the connection must be cut
    // before the task ends. It isn't tied to the model and goes on counting if the window closes.
    int notices = 0;
    const QMetaObject::Connection counting = connect(
        perms, &Permissions::settingsOpened, [&notices](const QString& notice) { notices += !notice.isEmpty(); });
    co_await perms->request(kind);
    QObject::disconnect(counting);
    if (self) {
        // Reset before checked() goes out, so its listeners see the request as ended.
        setAsking(false);
        Q_EMIT checked();
    }
    // A yes that came with something to read keeps the window until it is read.
    if (self && notices > 0 && perms->state(kind) == PermissionState::granted) {
        // Keeps answerPending() true, so coming back to the application doesn't close the window;
        // the next pressSecond() gives the yes.
        noticeToRead_ = true;
        co_return;
    }
    // After a refusal nothing is answered: the window stays and its buttons follow the new state.
    if (perms->state(kind) == PermissionState::granted && done)
        done(true);
}

void PermissionAskModel::applicationActivated()
{
    // Nobody awaits the returned task; the coroutine runs on by itself and reports through
    // checked() and done.
    activationRun(QPointer<PermissionAskModel>(this), &perms_, kind_, done_);
}

} // namespace kestrin
