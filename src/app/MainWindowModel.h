// The state one main window's screens share and the operations that change it:
// the mode, the selected note, the new-note request, the tour step, the search
// text, the open panels, and which screen fills the window (the welcome screen
// while no key is saved, the agents page until it was finished once, else the
// main layout). Views bind to it; tests drive it without a window.
#pragma once

#include "app/Mode.h"
#include "app/TourStep.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrin {

class History;
class Settings;
class Store;
class SyncStatus;
class WelcomeModel;

class MainWindowModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/History.h")
    Q_MOC_INCLUDE("notes/Store.h")
    Q_MOC_INCLUDE("app/SyncStatus.h")
    Q_MOC_INCLUDE("app/WelcomeModel.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each main window.")
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY modeChanged)
    Q_PROPERTY(QString selected READ selectedId WRITE setSelectedId NOTIFY selectedChanged)
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)
    Q_PROPERTY(bool showDesign READ showDesign WRITE setShowDesign NOTIFY showDesignChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool showPermissions READ showPermissions WRITE setShowPermissions NOTIFY showPermissionsChanged)
    Q_PROPERTY(int tourStep READ tourStepValue NOTIFY tourStepChanged)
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

public:
    enum class Screen { welcome, agents, main };

    struct NoteRequest {
        QUuid id;
        bool dictate = false;
        std::optional<std::pair<QString, QString>> prefill; // title, body
    };

    // `arguments` are the launch arguments (initial mode, tour step, --show-picker).
    MainWindowModel(Store& store, History& history, Settings& settings, const QStringList& arguments,
                    QObject* parent = nullptr);

    // Whether the agents page is part of this build; without it the page is skipped.
    void setAgentsPageAvailable(bool on);

    static Mode initialMode(const QStringList& arguments);
    // Wide layout from 1080 points of content width.
    static bool isWideLayout(double contentWidth);
    static double sidePaneWidth(double contentWidth);
    static bool sidePaneShown(Mode mode, bool hasSelection);
    // The first mode whose lower-cased title equals `name` exactly; Home when none does.
    static Mode modeNamed(const QString& name);

    Store* storePointer() const { return &store_; }
    History* historyPointer() const { return &history_; }
    SyncStatus* syncStatus() const { return syncStatus_; }
    WelcomeModel* welcome() const { return welcome_; }

    Mode mode() const { return mode_; }
    const std::optional<QString>& selected() const { return selected_; }
    const std::optional<NoteRequest>& noteRequest() const { return noteRequest_; }
    const std::optional<TourStep>& tourStep() const { return tourStep_; }
    Screen screen() const;
    Screen shownScreen() const;
    bool agentsDone() const;
    bool tourDone() const;

    QString modeName() const { return modeTitle(mode_); }
    void setModeName(const QString& title);
    QString selectedId() const { return selected_.value_or(QString()); }
    void setSelectedId(const QString& id);
    bool wide() const { return wide_; }
    void setWide(bool on);
    bool showDesign() const { return showDesign_; }
    void setShowDesign(bool on);
    QString searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& q);
    bool showPermissions() const { return showPermissions_; }
    void setShowPermissions(bool on);
    int tourStepValue() const { return tourStep_ ? int(*tourStep_) : -1; }
    bool noteRequestOpen() const { return noteRequest_.has_value(); }
    QString screenName() const;
    bool toolbarShown() const { return shownScreen() == Screen::main; }
    QString homeSymbol() const { return mode_ == Mode::home ? QStringLiteral("house.fill") : QStringLiteral("house"); }
    int pickerIndex() const;
    QStringList pickerModes() const;

    // The mode changes; the selection stays.
    void setMode(Mode m);
    // The mode changes and the selection is cleared.
    void switchMode(Mode m);
    Q_INVOKABLE void goHome() { switchMode(Mode::home); }
    Q_INVOKABLE void pickMode(int index);
    Q_INVOKABLE void selectNote(const QString& id);
    Q_INVOKABLE void selectMode(const QString& name) { setMode(modeNamed(name)); }
    // New Chat: Ask, then the conversation starts over.
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void openNewNote(bool dictate);
    Q_INVOKABLE void closeNewNote();
    Q_INVOKABLE void noteFromClipboard();
    Q_INVOKABLE void showReminders() { switchMode(Mode::reminders); }
    Q_INVOKABLE void searchFromAsk(const QString& text);
    Q_INVOKABLE void saveAnswerAsNote(const QString& title, const QString& body);
    Q_INVOKABLE void finishAgentsPage();
    Q_INVOKABLE void showAppearance() { setShowDesign(true); }
    Q_INVOKABLE void finishTour();

Q_SIGNALS:
    void modeChanged();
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

private:
    void updateScreen();

    Store& store_;
    History& history_;
    Settings& settings_;
    SyncStatus* syncStatus_;
    WelcomeModel* welcome_;
    bool agentsPageAvailable_ = true;
    Mode mode_ = Mode::home;
    std::optional<QString> selected_;
    std::optional<NoteRequest> noteRequest_;
    bool wide_ = true;
    std::optional<TourStep> tourStep_;
    bool showDesign_ = false;
    QString searchQuery_;
    bool showPermissions_ = false;
    Screen lastScreen_ = Screen::welcome;
};

} // namespace kestrin
