// The Home screen's state and actions, one instance per showing of the
// screen: its width and columns, the greeting and text lines, the cards and
// what their rows show, the ask box, and the refreshes it starts (Discover,
// lists and links, reminders, suggested questions), each again when its key
// changes. The rows' secret tests run on the worker pool and are published
// as they arrive; a result of an older run is dropped. The state lives in
// the shared models, so coming back to Home shows the last results at once.
#pragma once

#include "home/DiscoveryRows.h"
#include "home/HomeRows.h"
#include "home/TileList.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace kestrin {

class History;
class Store;
class WindowState;

class HomeScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model for each Home view.")
    // The screen's own width; the rest of the layout follows it.
    Q_PROPERTY(double available READ available WRITE setAvailable NOTIFY layoutChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
    Q_PROPERTY(double topSpace READ topSpace NOTIFY layoutChanged)

    Q_PROPERTY(QString greeting READ greeting NOTIFY headerChanged)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY headerChanged)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY headerChanged)
    Q_PROPERTY(bool showIndexing READ showIndexing NOTIFY headerChanged)
    Q_PROPERTY(QString indexingStatus READ indexingStatus NOTIFY indexingStatusChanged)

    // The cards in order, each with its id ("tile") and the columns it asks for ("span").
    Q_PROPERTY(kestrin::TileList* tiles READ tileList CONSTANT)

    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY inputChanged)

    Q_PROPERTY(bool discoverLoading READ discoverLoading NOTIFY discoverChanged)
    // Rows of {recentId, recentTitle, olderId, olderTitle, olderDate, preview, locked}
    Q_PROPERTY(kestrin::DiscoveryRows* connections READ connectionRows CONSTANT)
    // Rows of {id, year, title, hint}
    Q_PROPERTY(kestrin::DiscoveryRows* onThisDay READ onThisDayRows CONSTANT)
    Q_PROPERTY(QString onThisDayDate READ onThisDayDate NOTIFY headerChanged)
    // Rows of {url, noteId, noteTitle}
    Q_PROPERTY(kestrin::DiscoveryRows* pictureLinks READ pictureLinkRows CONSTANT)
    Q_PROPERTY(bool showOffer READ showOffer NOTIFY offerChanged)

    Q_PROPERTY(QString questionsTitle READ questionsTitle NOTIFY questionsChanged)
    Q_PROPERTY(QString questionsSubtitle READ questionsSubtitle NOTIFY questionsChanged)
    Q_PROPERTY(QStringList questions READ questions NOTIFY questionsChanged)

    // {id, title, preview, locked, folderLine}
    Q_PROPERTY(QVariantList latestNotes READ latestNotes NOTIFY rowsChanged)
    // {id, title, dateText, items, more}
    Q_PROPERTY(kestrin::DiscoveryRows* lists READ listRows CONSTANT)
    // {url, noteId, noteTitle}
    Q_PROPERTY(kestrin::DiscoveryRows* savedLinks READ savedLinkRows CONSTANT)
    Q_PROPERTY(bool linkPreviews READ linkPreviews NOTIFY tilesChanged)

    Q_PROPERTY(QString remindersSubtitle READ remindersSubtitle NOTIFY remindersChanged)
    // {id, title, ringColor, dayLabel}
    Q_PROPERTY(QVariantList reminderRows READ reminderRows NOTIFY remindersChanged)

public:
    static constexpr int latestLimit = 4;
    static constexpr int listsShown = 2;
    static constexpr int listItemsShown = 3;
    static constexpr int linksShown = 4;
    static constexpr int remindersShown = 4;
    static constexpr int askedLimit = 5;

    // The notes shown and counted, the questions asked before, and the
    // window the ask box, the capture pills and the rows act on.
    HomeScreenModel(Store& store, History& history, WindowState& window, QObject* parent = nullptr);
    ~HomeScreenModel() override;

    double available() const { return available_; }
    void setAvailable(double width);
    double contentWidth() const;
    int columns() const;
    bool wide() const;
    double topSpace() const;

    QString greeting() const;
    QString headerLine() const;
    QString countsLine() const;
    // Whether the window's notes have been read, so that counts can be told.
    bool countsKnown() const;
    bool showIndexing() const;
    QString indexingStatus() const;
    QString onThisDayDate() const;

    TileList* tileList() { return &tiles_; }
    QStringList tileIds() const { return tiles_.ids(); }

    QString input() const { return input_; }
    void setInput(const QString& text);
    bool canSend() const;

    bool discoverLoading() const;
    QVariantList connections() const;
    QVariantList onThisDay() const;
    QVariantList pictureLinks() const;
    // The same rows as list models, for the views.
    DiscoveryRows* connectionRows() { return &connectionRows_; }
    DiscoveryRows* onThisDayRows() { return &onThisDayRows_; }
    DiscoveryRows* pictureLinkRows();
    bool showOffer() const;

    QString questionsTitle() const;
    QString questionsSubtitle() const;
    QStringList questions() const;

    QVariantList latestNotes() const;
    QVariantList lists() const;
    QVariantList savedLinks() const;
    // The same rows as list models, for the views.
    DiscoveryRows* listRows() { return &listRows_; }
    DiscoveryRows* savedLinkRows() { return &savedLinkRows_; }
    bool linkPreviews() const;

    QString remindersSubtitle() const;
    QVariantList reminderRows() const;

    // The clock the screen reads (tests fix it).
    void setClock(std::function<QDateTime()> clock)
    {
        clock_ = std::move(clock);
        publishLists();
    }

    // The screen appeared: every refresh runs.
    Q_INVOKABLE void shown();
    // Return in the ask box, the send button and the demo reel.
    Q_INVOKABLE void submit();
    // Escape in the ask box.
    Q_INVOKABLE void clearInput() { setInput(QString()); }
    Q_INVOKABLE void ask(const QString& question);
    Q_INVOKABLE void newNote(bool dictate);
    Q_INVOKABLE void paste();
    Q_INVOKABLE void openReminders();
    Q_INVOKABLE void open(const QString& noteId);
    // The Discover controls and the daily-find offer.
    Q_INVOKABLE void showSomethingElse();
    Q_INVOKABLE void hideDiscover();
    Q_INVOKABLE void acceptOffer();
    Q_INVOKABLE void dismissOffer();
    // The Discover card came on screen: the notifications state, which the
    // offer is judged on, is read again.
    Q_INVOKABLE void discoverShown();

    // The demo reel's Home actions ("homeType" with "arg", "homeSubmit").
    void handleReel(const QVariantMap& userInfo);

Q_SIGNALS:
    void layoutChanged();
    void headerChanged();
    void indexingStatusChanged();
    void tilesChanged();
    void inputChanged();
    void discoverChanged();
    void rowsChanged();
    void questionsChanged();
    void remindersChanged();
    void offerChanged();
    // Every row of the latest notes and of Discover is published.
    void rowsReady();

private:
    void notesChanged();
    void syncingChanged();
    void discoveryChanged();
    void discoveryLoadingChanged();
    void refreshDiscover();
    void refreshLists();
    // The lists and links the views show, from the shared Home model, now.
    void publishLists();
    void refreshSuggestions();
    void computeRows();
    // The cards as the state now has them.
    QList<Bento::Tile> currentTiles() const;
    void settingChanged(const QString& key);
    QDateTime now() const { return clock_(); }

    Store& store_;
    History& history_;
    WindowState& window_;
    double available_ = 0;
    QString input_;
    std::function<QDateTime()> clock_;
    bool isShown_ = false;
    bool permissionsWatched_ = false;

    // The keys of the refreshes last started.
    QString discoverKey_;
    QString listsKey_;
    QString suggestionsKey_;

    // Distinct folder names of the loaded notes, counted once per reload.
    int folders_ = 0;
    quint64 rowsGeneration_ = 0;
    QList<HomeRows::NoteRow> latest_;
    QList<HomeRows::ConnectionRow> connections_;
    QList<HomeRows::OnThisDayRow> onThisDay_;
    DiscoveryRows connectionRows_{
        {"recentId", "recentTitle", "olderId", "olderTitle", "olderDate", "preview", "locked"}};
    DiscoveryRows onThisDayRows_{{"id", "year", "title", "hint"}};
    TileList tiles_;
    DiscoveryRows pictureLinkRows_{{"url", "noteId", "noteTitle"}};
    DiscoveryRows listRows_{{"id", "title", "dateText", "items", "more"}};
    DiscoveryRows savedLinkRows_{{"url", "noteId", "noteTitle"}};
    QList<QMetaObject::Connection> observers_;
};

} // namespace kestrin
