// The state one main window's screens share, and its actions.
#include "app/shell/WindowState.h"

#include "base/Background.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace kestrin {

// Holds what one window's screens share and turns user actions into changes of it. The plain
// setters compare, store and then emit, so a repeated value is silent and a handler reads the new
// one. The actions combine those setters with request signals that the owner answers, and their
// order decides what handlers see. Each way of opening the new-note sheet ends in
// setNoteRequest(), with dropped files taking a detour through a coroutine that can outlive the
// window.
WindowState::WindowState(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

// Takes 32% of the content, held between 420 and 500: 1000 gives 320 and so 420, 1400 gives 448,
// 2000 gives 640 and so 500.
double WindowState::sidePaneWidth(double contentWidth) { return std::min(std::max(contentWidth * 0.32, 420.0), 500.0); }

bool WindowState::sidePaneShown(Mode mode, bool hasSelection)
{
    return mode == Mode::ask || mode == Mode::search || (mode == Mode::home && hasSelection);
}

void WindowState::setMode(Mode m)
{
    if (mode_ == m)
        return;
    mode_ = m;
    Q_EMIT modeChanged();
}

void WindowState::switchMode(Mode m)
{
    setMode(m);
    // Runs even when the mode was already `m`. Handlers of modeChanged still see the old
    // selection, since it is cleared after that signal.
    if (selected_) {
        selected_.reset();
        Q_EMIT selectedChanged();
    }
}

void WindowState::setSelectedId(const QString& id)
{
    // An empty id becomes no value, so clearing twice compares equal and emits once.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (selected_ == next)
        return;
    selected_ = next;
    selectedIn_ = mode_;
    Q_EMIT selectedChanged();
}

void WindowState::setSearchQuery(const QString& q)
{
    if (searchQuery_ == q)
        return;
    searchQuery_ = q;
    Q_EMIT searchQueryChanged();
}

void WindowState::setConversationBusy(bool busy)
{
    if (conversationBusy_ == busy)
        return;
    conversationBusy_ = busy;
    Q_EMIT conversationBusyChanged();
}

void WindowState::newChat()
{
    setMode(Mode::ask);
    Q_EMIT conversationResetRequested();
}

void WindowState::askFromHome(const QString& question)
{
    setMode(Mode::ask);
    // The running answer stays; the new question is dropped.
    if (conversationBusy_)
        return;
    // The reset goes first; sent after the question, it would clear the conversation that had just
    // received it.
    Q_EMIT conversationResetRequested();
    Q_EMIT questionAsked(question);
}

void WindowState::searchFromAsk(const QString& text)
{
    // The query is in place before the mode changes, so a handler of modeChanged already reads the
    // new text.
    setSearchQuery(text);
    setMode(Mode::search);
}

void WindowState::openReminder(const QString& id)
{
    Q_EMIT reminderFocusRequested(id);
    showReminders();
}

void WindowState::setNoteRequest(NoteRequest request)
{
    // There is no comparison here: each request carries a fresh id, and a new one replaces one
    // still open.
    noteRequest_ = std::move(request);
    Q_EMIT noteRequestChanged();
}

void WindowState::openNewNote(bool dictate)
{
    setNoteRequest(NoteRequest{QUuid::createUuid(), dictate, std::nullopt, std::nullopt, std::nullopt});
}

void WindowState::openCapture(const CaptureInput& captured)
{
    setNoteRequest(NoteRequest{QUuid::createUuid(), false, std::nullopt, captured, std::nullopt});
}

void WindowState::openCaptureProblem(const QString& problem)
{
    setNoteRequest(NoteRequest{QUuid::createUuid(), false, std::nullopt, std::nullopt, problem});
}

void WindowState::saveAnswerAsNote(const QString& title, const QString& body)
{
    setNoteRequest(NoteRequest{QUuid::createUuid(), false, std::make_pair(title, body), std::nullopt, std::nullopt});
}

void WindowState::captureDrop(QList<CaptureProvider> providers)
{
    openDropped(QPointer<WindowState>(this), std::move(providers));
}

QCoro::Task<> WindowState::openDropped(QPointer<WindowState> self, QList<CaptureProvider> providers)
{
    using Read = std::pair<std::optional<CaptureInput>, QString>;
    // The problem text travels back in the pair with the capture, so the worker shares no variable
    // with the main thread.
    auto read = [providers = std::move(providers)] {
        Read r;
        r.first = CaptureInput::fromProviders(providers, &r.second);
        return r;
    };
    QCoro::Task<Read> reading = Background::run(std::move(read));
    const Read result = co_await reading;
    // The window may have closed while the files were read.
    if (!self)
        co_return;
    // A capture wins over a problem text; with neither, no sheet opens.
    if (result.first)
        self->openCapture(*result.first);
    else if (!result.second.isEmpty())
        self->openCaptureProblem(result.second);
}

void WindowState::noteFromClipboard()
{
    Q_EMIT clipboardCaptureRequested();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard owns this data, so it is read at once and the pointer isn't kept.
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return;
    QString problem;
    if (std::optional<CaptureInput> captured = CaptureInput::fromPasteboard(*data, &problem))
        openCapture(*captured);
    else if (!problem.isEmpty())
        openCaptureProblem(problem);
}

void WindowState::closeNewNote()
{
    if (!noteRequest_)
        return;
    noteRequest_.reset();
    Q_EMIT noteRequestChanged();
}

} // namespace kestrin
