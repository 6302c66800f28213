// One main window's model: the state its screens share (WindowState, which
// it owns and forwards to the views), the window's own state (the tour step,
// the open panels, which screen fills the window: the welcome screen while no
// key is saved, the agents page until it was finished once, else the main
// layout), and the wiring of the screens' models to the services they use.
// Views bind to it; tests drive it without a window.
#pragma once

#include "capture/CaptureInput.h"
#include "app/shell/Mode.h"
#include "app/shell/TourStep.h"
#include "app/shell/WindowState.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class AskViewModel;
class ChatModel;
class ContextPaneModel;
class History;
class HomeScreenModel;
class SearchModel;
class Settings;
class NotesFolderWatcher;
class Store;
class SyncStatus;
class WelcomeModel;
class WindowDrops;

class MainWindowModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/shell/History.h")
    Q_MOC_INCLUDE("ask/ChatModel.h")
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_MOC_INCLUDE("app/shell/SyncStatus.h")
    Q_MOC_INCLUDE("app/shell/WelcomeModel.h")
    Q_MOC_INCLUDE("app/ask/AskViewModel.h")
    Q_MOC_INCLUDE("app/home/HomeScreenModel.h")
    Q_MOC_INCLUDE("app/note/ContextPaneModel.h")
    Q_MOC_INCLUDE("app/search/SearchModel.h")
    Q_MOC_INCLUDE("app/shell/WindowDrops.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each main window.")
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY modeChanged)
    Q_PROPERTY(QString selected READ selectedId WRITE setSelectedId NOTIFY selectedChanged)
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    Q_PROPERTY(bool showDesign READ showDesign WRITE setShowDesign NOTIFY showDesignChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool showPermissions READ showPermissions WRITE setShowPermissions NOTIFY showPermissionsChanged)
    // The raw value of the permission the permissions sheet opens on; empty for none.
    Q_PROPERTY(QString permissionFocus READ permissionFocus NOTIFY showPermissionsChanged)
    // The conversation's busy flag, as the Ask screen publishes it.
    Q_PROPERTY(bool conversationBusy READ conversationBusy WRITE setConversationBusy NOTIFY conversationBusyChanged)
    // The tour's step as its raw value, -1 while the tour is not showing; the
    // overlay moves it (a value outside the steps hides the tour).
    Q_PROPERTY(int tourStep READ tourStepValue WRITE setTourStepValue NOTIFY tourStepChanged)
    Q_PROPERTY(bool noteRequestOpen READ noteRequestOpen NOTIFY noteRequestChanged)
    Q_PROPERTY(QString screen READ screenName NOTIFY screenChanged)
    Q_PROPERTY(bool toolbarShown READ toolbarShown NOTIFY screenChanged)
    Q_PROPERTY(QString homeSymbol READ homeSymbol NOTIFY modeChanged)
    // The mode picker's selected segment: -1 in Home.
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY modeChanged)
    Q_PROPERTY(QStringList pickerModes READ pickerModes CONSTANT)
    Q_PROPERTY(kestrin::Store* store READ storePointer CONSTANT)
    Q_PROPERTY(kestrin::History* history READ historyPointer CONSTANT)
    Q_PROPERTY(kestrin::SyncStatus* syncStatus READ syncStatus CONSTANT)
    Q_PROPERTY(kestrin::WelcomeModel* welcome READ welcome CONSTANT)
    // This window's conversation (the Ask screen, its turns and the sources panel).
    Q_PROPERTY(kestrin::ChatModel* chat READ chat CONSTANT)
    // What the screens share: mode, selection, search text, new-note request.
    Q_PROPERTY(kestrin::WindowState* state READ state CONSTANT)

public:
    enum class Screen { welcome, agents, main };

    using NoteRequest = WindowState::NoteRequest;

    // `arguments` are the launch arguments (initial mode, tour step, --show-picker).
    MainWindowModel(Store& store, History& history, Settings& settings, const QStringList& arguments,
                    QObject* parent = nullptr);

    // Whether the agents page is part of this build; without it the page is skipped.
    void setAgentsPageAvailable(bool on);
    // Told whether the conversation is busy while the main layout shows (the
    // demo reel waits on it); installed by the developer modes.
    static void setBusyObserver(std::function<void(bool busy)> observer);

    static Mode initialMode(const QStringList& arguments);
    // Wide layout from 1080 points of content width.
    static bool isWideLayout(double contentWidth);
    // The first mode whose lower-cased title equals `name` exactly; Home when none does.
    static Mode modeNamed(const QString& name);

    Store* storePointer() const { return &store_; }
    History* historyPointer() const { return &history_; }
    SyncStatus* syncStatus() const { return syncStatus_; }
    // The notes folder's watch; none until the first frame is drawn.
    NotesFolderWatcher* folderWatcher() const;
    WelcomeModel* welcome() const { return welcome_; }
    ChatModel* chat() const { return chat_; }
    WindowState* state() const { return state_; }

    // --- the screens' models, each owned by `owner` (its view) ------------------
    Q_INVOKABLE kestrin::AskViewModel* makeAskModel(QObject* owner);
    Q_INVOKABLE kestrin::SearchModel* makeSearchModel(QObject* owner);
    Q_INVOKABLE kestrin::HomeScreenModel* makeHomeModel(QObject* owner);
    Q_INVOKABLE kestrin::ContextPaneModel* makeContextPane(QObject* owner);
    Q_INVOKABLE kestrin::WindowDrops* makeDrops(QObject* owner);

    Mode mode() const { return state_->mode(); }
    const std::optional<QString>& selected() const { return state_->selected(); }
    const std::optional<NoteRequest>& noteRequest() const { return state_->noteRequest(); }
    const std::optional<TourStep>& tourStep() const { return tourStep_; }
    Screen screen() const;
    Screen shownScreen() const;
    bool agentsDone() const;
    bool tourDone() const;

    QString modeName() const { return modeTitle(mode()); }
    void setModeName(const QString& title);
    QString selectedId() const { return state_->selectedId(); }
    void setSelectedId(const QString& id) { state_->setSelectedId(id); }
    bool wide() const { return wide_; }
    void setWide(bool on);
    bool showDesign() const { return showDesign_; }
    void setShowDesign(bool on);
    QString searchQuery() const { return state_->searchQuery(); }
    void setSearchQuery(const QString& q) { state_->setSearchQuery(q); }
    bool showPermissions() const { return showPermissions_; }
    void setShowPermissions(bool on);
    int tourStepValue() const { return tourStep_ ? int(*tourStep_) : -1; }
    void setTourStepValue(int value);
    bool noteRequestOpen() const { return noteRequest().has_value(); }
    QString screenName() const;
    bool toolbarShown() const { return shownScreen() == Screen::main; }
    QString homeSymbol() const { return mode() == Mode::home ? QStringLiteral("house.fill") : QStringLiteral("house"); }
    int pickerIndex() const;
    QStringList pickerModes() const;

    // The mode changes; the selection stays.
    void setMode(Mode m) { state_->setMode(m); }
    // The mode changes and the selection is cleared.
    void switchMode(Mode m) { state_->switchMode(m); }
    Q_INVOKABLE void goHome() { switchMode(Mode::home); }
    // Ctrl+2 and Ctrl+F: Search, with the keyboard in its field (from a
    // result, the note pane or anywhere else on the screen).
    Q_INVOKABLE void focusSearch()
    {
        setMode(Mode::search);
        Q_EMIT searchFocusRequested();
    }
    Q_INVOKABLE void pickMode(int index);
    Q_INVOKABLE void selectNote(const QString& id) { state_->selectNote(id); }
    Q_INVOKABLE void selectMode(const QString& name) { setMode(modeNamed(name)); }
    // New Chat: Ask, then the conversation starts over.
    Q_INVOKABLE void newChat() { state_->newChat(); }
    Q_INVOKABLE void openNewNote(bool dictate) { state_->openNewNote(dictate); }
    // A sheet for a capture.
    void openCapture(const CaptureInput& captured) { state_->openCapture(captured); }
    // Items dropped on the window: the first that gives a capture opens the
    // sheet with it (files are read off the main thread).
    Q_INVOKABLE void captureDrop(const QList<QUrl>& urls, const QString& text, bool hasText);
    // The same for the items as the platform's drop offers them (pictures too).
    void captureDrop(QList<CaptureProvider> providers) { state_->captureDrop(std::move(providers)); }
    Q_INVOKABLE void closeNewNote() { state_->closeNewNote(); }
    Q_INVOKABLE void noteFromClipboard() { state_->noteFromClipboard(); }
    Q_INVOKABLE void showReminders() { state_->showReminders(); }
    Q_INVOKABLE void searchFromAsk(const QString& text) { state_->searchFromAsk(text); }
    Q_INVOKABLE void saveAnswerAsNote(const QString& title, const QString& body)
    {
        state_->saveAnswerAsNote(title, body);
    }
    Q_INVOKABLE void finishAgentsPage();
    Q_INVOKABLE void showAppearance() { setShowDesign(true); }
    Q_INVOKABLE void finishTour();
    // Leaves the mode for another and clears the selection (shortcuts ⌘3, ⌘4).
    Q_INVOKABLE void switchToMode(const QString& title);
    // The main window's callback for the search screen's reminder results.
    Q_INVOKABLE void openReminder(const QString& id) { state_->openReminder(id); }
    // The Home screen's question.
    Q_INVOKABLE void askFromHome(const QString& question) { state_->askFromHome(question); }

    // --- work attached to the window -----------------------------------------
    // The root is shown: --select-first, and the key task from now on.
    Q_INVOKABLE void rootShown();
    // The main layout is shown or gone: the notification observers, the busy
    // mirror and the tour's start by itself live only while it is shown.
    Q_INVOKABLE void mainLayoutShown();
    Q_INVOKABLE void mainLayoutHidden();
    bool mainLayoutIsShown() const { return layoutShown_; }
    // The permissions sheet's own close action.
    Q_INVOKABLE void closePermissions();
    Q_INVOKABLE void openPermissions(const QString& focus);
    QString permissionFocus() const { return permissionFocus_; }
    bool conversationBusy() const { return state_->conversationBusy(); }
    void setConversationBusy(bool busy);

    // The running key task (a sync when a key is saved), for callers that wait.
    QCoro::Task<> keyTask();
    // The tour's start by itself, 1.2 s after it is triggered.
    QCoro::Task<> delayedTourStart();
    // A command of the demo reel ("do", "arg").
    void handleReel(const QVariantMap& userInfo);
    // The latest answer's sources (note ids), when a conversation exists.
    void setLatestAnswerSources(std::function<std::optional<QStringList>()> provider)
    {
        latestAnswerSources_ = std::move(provider);
    }
    std::optional<QStringList> latestAnswerSources() const
    {
        return latestAnswerSources_ ? latestAnswerSources_() : std::nullopt;
    }
    // What follows a sync in the key task (the Discover refresh), when it exists.
    void setAfterSync(std::function<QCoro::Task<>()> work) { afterSync_ = std::move(work); }

Q_SIGNALS:
    void modeChanged();
    void searchFocusRequested();
    void selectedChanged();
    void wideChanged();
    void showDesignChanged();
    void searchQueryChanged();
    void showPermissionsChanged();
    void tourStepChanged();
    void noteRequestChanged();
    void screenChanged();
    // The conversation of this window is to start over (New Chat).
    void conversationResetRequested();
    // "Note from Clipboard": the capture of the clipboard's content is asked for.
    void clipboardCaptureRequested();
    void conversationBusyChanged();
    // The Home screen's question goes to the conversation (after a reset).
    void questionAsked(const QString& question);
    // The reminders store is to bring this reminder forward.
    void reminderFocusRequested(const QString& id);
    void openHelpRequested();
    void openSettingsRequested();
    // A key task finished its sync (tests wait for it).
    void keyTaskFinished();

private:
    // Takes what the capture centre holds for a main window, if anything.
    void takeFromCaptureCenter();

    void updateScreen();
    void startKeyTask();
    void setTourStep(std::optional<TourStep> step);

    Store& store_;
    History& history_;
    Settings& settings_;
    // Set once the first frame is drawn.
    QPointer<NotesFolderWatcher> watcher_;
    SyncStatus* syncStatus_;
    WelcomeModel* welcome_;
    ChatModel* chat_;
    WindowState* state_;
    bool agentsPageAvailable_ = true;
    bool wide_ = true;
    std::optional<TourStep> tourStep_;
    bool showDesign_ = false;
    bool showPermissions_ = false;
    QString permissionFocus_;
    Screen lastScreen_ = Screen::welcome;
    QStringList arguments_;
    bool rootShown_ = false;
    bool layoutShown_ = false;
    quint64 keyGeneration_ = 0;
    QList<QMetaObject::Connection> observers_;
    std::function<std::optional<QStringList>()> latestAnswerSources_;
    std::function<QCoro::Task<>()> afterSync_;
};

} // namespace kestrin
