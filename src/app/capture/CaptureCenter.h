// The hub between the ways a note starts from outside the main window and the
// main window: the global shortcut and the tray's capture item run capture(),
// which takes the front window (or, failing that, the clipboard) and delivers
// it; the main window takes `pending` (a capture) or `newNote` (an empty,
// typed or dictated sheet), resets it and opens the new-note sheet. Every step
// of a capture writes its line to capture.log. Main thread.
//
//   CaptureCenter& centre = CaptureCenter::shared();
//   centre.startCapture();                       // the shortcut's press
//   std::optional<CaptureInput> c = centre.takePending();   // the main window
#pragma once

#include "capture/CaptureInput.h"
#include "app/permissions/PermissionKind.h"

#include <QObject>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMimeData;

namespace kestrin {

class CaptureCenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    // null: no request; false: a typed note; true: a dictated note.
    Q_PROPERTY(QVariant newNote READ newNoteValue NOTIFY newNoteChanged)

public:
    // What the centre uses of the desktop, replaceable in tests.
    struct Desktop {
        // Whether a picture of another window can be taken now (no prompt).
        std::function<bool()> screenCaptureAllowed;
        // Explains and asks for a permission; the user's answer.
        std::function<QCoro::Task<bool>(PermissionKind)> ask;
        // The clipboard's content; nullptr when there is none.
        std::function<const QMimeData*()> clipboard;
        std::function<void()> beep;
        // Brings a visible main window forward; false when none is visible.
        std::function<bool()> raiseMainWindow;
    };

    CaptureCenter();
    explicit CaptureCenter(Desktop desktop);
    ~CaptureCenter() override;

    static CaptureCenter& shared();
    static void setShared(CaptureCenter* centre);
    static CaptureCenter* create(QQmlEngine*, QJSEngine*);

    // One capture run.
    QCoro::Task<> capture();
    // The same, started and left to run (the shortcut, the tray item).
    Q_INVOKABLE void startCapture();
    // Hands a capture to the main window; none logs "nothing captured" and
    // beeps, and with a `problem` (text that couldn't be read) the main
    // window opens a sheet that says it.
    void deliver(std::optional<CaptureInput> input, const QString& problem = {});
    // "Make a Note from the Clipboard".
    Q_INVOKABLE void captureClipboard();
    // Brings the main window forward, opening one when none is visible.
    Q_INVOKABLE void showMainWindow();
    // An empty sheet, typed (false) or dictated (true).
    Q_INVOKABLE void newNote(bool dictate);
    // How the application brings its main window forward (false when none is
    // visible) and opens one; until set, neither does anything.
    void setMainWindow(std::function<bool()> raise, std::function<void()> open);

    const std::optional<CaptureInput>& pending() const { return pending_; }
    bool hasPending() const { return pending_.has_value(); }
    // The waiting capture, which is cleared.
    std::optional<CaptureInput> takePending();
    // Why the last capture gave nothing, for the main window to show; cleared.
    std::optional<QString> takeProblem();
    std::optional<bool> newNoteRequest() const { return newNote_; }
    std::optional<bool> takeNewNote();
    QVariant newNoteValue() const { return newNote_ ? QVariant(*newNote_) : QVariant(); }

    // The application name shown in the first log line: the front window's
    // owner as the desktop names it, "?" when unknown.
    static QString frontName();

Q_SIGNALS:
    void pendingChanged();
    void newNoteChanged();

private:
    Desktop desktop_;
    std::optional<CaptureInput> pending_;
    std::optional<QString> problem_;
    std::optional<bool> newNote_;
    std::function<void()> openMain_ = [] {};
};

} // namespace kestrin
