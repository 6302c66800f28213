// What the screens of one main window share and the actions that change it:
// the mode, the selected note, the search text, the open new-note request and
// whether the conversation is busy. It holds no service: the main window's
// model owns it and answers its requests (the conversation's reset and
// questions, a reminder to bring forward), and each screen's model takes it
// beside the services it uses.
#pragma once

#include "capture/CaptureInput.h"
#include "app/shell/Mode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace kestrin {

class WindowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model.")

public:
    struct NoteRequest {
        QUuid id;
        bool dictate = false;
        std::optional<std::pair<QString, QString>> prefill; // title, body
        // What the capture centre handed over; the sheet writes the note from it.
        std::optional<CaptureInput> captured;
        // Why a capture gave nothing (its text couldn't be read): the sheet opens saying so.
        std::optional<QString> problem;
    };

    explicit WindowState(Mode mode = Mode::home, QObject* parent = nullptr);

    // Width of the side pane for a content area `contentWidth` wide.
    static double sidePaneWidth(double contentWidth);
    static bool sidePaneShown(Mode mode, bool hasSelection);

    Mode mode() const { return mode_; }
    // The mode changes; the selection stays.
    void setMode(Mode m);
    // The mode changes and the selection is cleared.
    void switchMode(Mode m);
    const std::optional<QString>& selected() const { return selected_; }
    QString selectedId() const { return selected_.value_or(QString()); }
    // The mode the selection was made in.
    Mode selectedIn() const { return selectedIn_; }
    // An empty id clears the selection.
    void setSelectedId(const QString& id);
    void selectNote(const QString& id) { setSelectedId(id); }
    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& q);
    const std::optional<NoteRequest>& noteRequest() const { return noteRequest_; }
    bool conversationBusy() const { return conversationBusy_; }
    void setConversationBusy(bool busy);

    // New Chat: Ask, then the conversation starts over.
    void newChat();
    // The Home screen's question: Ask, and unless an answer runs, the
    // conversation starts over with it.
    void askFromHome(const QString& question);
    void searchFromAsk(const QString& text);
    void showReminders() { switchMode(Mode::reminders); }
    // The search screen's reminder results: the reminders store takes the
    // focus before the mode changes.
    void openReminder(const QString& id);

    // --- the new-note sheet ---------------------------------------------------
    void openNewNote(bool dictate);
    // A sheet for a capture.
    void openCapture(const CaptureInput& captured);
    // An empty sheet that says why a capture gave nothing.
    void openCaptureProblem(const QString& problem);
    // A sheet holding an answer as a finished note.
    void saveAnswerAsNote(const QString& title, const QString& body);
    // The first dropped item that gives a capture opens the sheet with it
    // (files are read off the main thread).
    void captureDrop(QList<CaptureProvider> providers);
    // A sheet for what the clipboard holds.
    void noteFromClipboard();
    void closeNewNote();

Q_SIGNALS:
    void modeChanged();
    void selectedChanged();
    void searchQueryChanged();
    void noteRequestChanged();
    void conversationBusyChanged();
    // The conversation of this window is to start over (New Chat).
    void conversationResetRequested();
    // The Home screen's question goes to the conversation (after a reset).
    void questionAsked(const QString& question);
    // "Note from Clipboard": the capture of the clipboard's content is asked for.
    void clipboardCaptureRequested();
    // The reminders store is to bring this reminder forward.
    void reminderFocusRequested(const QString& id);

private:
    void setNoteRequest(NoteRequest request);
    static QCoro::Task<> openDropped(QPointer<WindowState> self, QList<CaptureProvider> providers);

    Mode mode_;
    std::optional<QString> selected_;
    Mode selectedIn_ = Mode::home;
    QString searchQuery_;
    std::optional<NoteRequest> noteRequest_;
    bool conversationBusy_ = false;
};

} // namespace kestrin
