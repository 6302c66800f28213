// The capture run, its log lines and the hand-over to the main window.
#include "app/capture/CaptureCenter.h"

#include "base/Background.h"
#include "base/Shared.h"
#include "privacy/Redactor.h"
#include "capture/CaptureLog.h"
#include "capture/FrontWindowCapture.h"
#include "capture/WindowSource.h"
#include "platform/permissions/PermissionBackend.h"
#include "app/capture/DroppedItems.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestrin {

namespace {

CaptureCenter::Desktop realDesktop()
{
    CaptureCenter::Desktop d;
    d.screenCaptureAllowed = [] { return Permissions::shared().backend().screenCaptureAllowed(); };
    d.ask = [](PermissionKind kind) { return PermissionAsk::shared().ensure(kind); };
    d.clipboard = []() -> const QMimeData* {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    };
    d.beep = [] { QApplication::beep(); };
    // Until setMainWindow replaces it, this reports no visible window, so showMainWindow goes on
    // to openMain_.
    d.raiseMainWindow = [] { return false; };
    return d;
}

} // namespace

CaptureCenter::CaptureCenter() : CaptureCenter(realDesktop()) {}

CaptureCenter::CaptureCenter(Desktop desktop) : desktop_(std::move(desktop)) {}

CaptureCenter::~CaptureCenter() = default;

CaptureCenter& CaptureCenter::shared()
{
    return sharedInstance<CaptureCenter>([] { return new CaptureCenter(); });
}

void CaptureCenter::setShared(CaptureCenter* centre) { installShared(centre); }

CaptureCenter* CaptureCenter::create(QQmlEngine*, QJSEngine*)
{
    CaptureCenter* centre = &shared();
    // The QML engine would otherwise own the object its factory returns and delete it with itself,
    // while C++ code still reaches it through shared().
    QQmlEngine::setObjectOwnership(centre, QQmlEngine::CppOwnership);
    return centre;
}

QString CaptureCenter::frontName()
{
    const std::optional<FrontApp> app = WindowSource::shared().frontApp();
    // An unknown front application and one without a name both give "?".
    return app && app->name ? *app->name : QStringLiteral("?");
}

QCoro::Task<> CaptureCenter::capture()
{
    captureLog(QStringLiteral("capture requested (front app: %1)").arg(frontName()));
    if (!desktop_.screenCaptureAllowed()) {
        captureLog(QStringLiteral("no picture of the window can be taken on this desktop now: explaining"));
        // A refusal ends the run without a beep and without trying the clipboard. A yes goes
        // straight on to the picture; screenCaptureAllowed is not asked again.
        QCoro::Task<bool> asking = desktop_.ask(PermissionKind::screen);
        const bool allowed = co_await asking;
        if (!allowed) {
            captureLog(QStringLiteral("capture not allowed (yet)"));
            co_return;
        }
    }
    // No browser on this system lets another program read its page, so there
    // is no automation to ask for: the window's title needs no permission.
    auto takeWindow = [] { return FrontWindowCapture::capture(WindowSource::shared()); };
    QCoro::Task<std::optional<CaptureInput>> taking = Background::run(std::move(takeWindow));
    std::optional<CaptureInput> taken = co_await taking;
    if (!taken) {
        captureLog(QStringLiteral("nothing to snap: using the clipboard"));
        // Read after the waits, so it is the clipboard's content at this moment. The clipboard
        // owns the data and may replace it, so it is used at once, with no co_await in between.
        const QMimeData* clipboard = desktop_.clipboard();
        QString problem;
        std::optional<CaptureInput> pasted = clipboard ? DroppedItems::pasted(*clipboard, &problem) : std::nullopt;
        deliver(std::move(pasted), problem);
        co_return;
    }
    deliver(std::move(taken));
}

// The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on without
// its task object.
void CaptureCenter::startCapture() { capture(); }

void CaptureCenter::deliver(std::optional<CaptureInput> input, const QString& problem)
{
    if (!input) {
        captureLog(problem.isEmpty() ? QStringLiteral("nothing captured")
                                     : QStringLiteral("nothing captured: ") + problem);
        desktop_.beep();
        // Without a problem text the beep is the whole answer, and the main window stays where it
        // is.
        if (problem.isEmpty())
            return;
        // pendingChanged announces a problem too, although hasPending does not change; the main
        // window learns the reason by calling takeProblem.
        problem_ = problem;
        Q_EMIT pendingChanged();
        showMainWindow();
        return;
    }
    // Clipboards hold passwords: the log keeps the summary masked.
    captureLog(QStringLiteral("opening the note sheet with: ") + Redactor::mask(input->summary()));
    // Stored before the signal and before the window is shown, so a window opened by this call
    // finds it. A capture not yet taken is replaced by the newer one.
    pending_ = std::move(input);
    Q_EMIT pendingChanged();
    showMainWindow();
}

void CaptureCenter::captureClipboard()
{
    // Takes the clipboard directly: no permission is asked for and the front window is not tried.
    const QMimeData* clipboard = desktop_.clipboard();
    QString problem;
    std::optional<CaptureInput> pasted = clipboard ? DroppedItems::pasted(*clipboard, &problem) : std::nullopt;
    deliver(std::move(pasted), problem);
}

void CaptureCenter::setMainWindow(std::function<bool()> raise, std::function<void()> open)
{
    desktop_.raiseMainWindow = std::move(raise);
    openMain_ = std::move(open);
}

void CaptureCenter::showMainWindow()
{
    // Both functions are called without a check, so setMainWindow needs callable ones; an empty
    // std::function would throw std::bad_function_call.
    if (!desktop_.raiseMainWindow())
        openMain_();
}

void CaptureCenter::newNote(bool dictate)
{
    // The signal is emitted even when the same request is already waiting, so asking twice
    // announces it twice.
    newNote_ = dictate;
    Q_EMIT newNoteChanged();
    showMainWindow();
}

std::optional<CaptureInput> CaptureCenter::takePending()
{
    std::optional<CaptureInput> out = std::move(pending_);
    // A moved-from optional still counts as holding a value, so without the reset hasPending would
    // stay true. The signal comes after it, so a listener that calls takePending again gets
    // nothing and causes no further signal.
    pending_.reset();
    if (out)
        Q_EMIT pendingChanged();
    return out;
}

// Clears the text without a signal, as no property shows it.
std::optional<QString> CaptureCenter::takeProblem()
{
    std::optional<QString> out = std::move(problem_);
    problem_.reset();
    return out;
}

std::optional<bool> CaptureCenter::takeNewNote()
{
    const std::optional<bool> out = newNote_;
    newNote_.reset();
    // This tests whether there was a request, not its value: a waiting false, a typed note, is
    // announced as cleared too.
    if (out)
        Q_EMIT newNoteChanged();
    return out;
}

} // namespace kestrin
