// The side panel beside the main window's screen: the note open in it (the
// window's selected note) or a list to open one from, the notes behind the
// latest answer on the Ask screen, else the most recently edited notes. The
// open note is the window's selection, so whatever selects a note (a search
// result, a citation, a source card) opens it here.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace kestrin {

class ChatModel;
class RowList;
class Store;
class WindowState;

class ContextPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model for each side pane.")
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    Q_PROPERTY(kestrin::Store* store READ store CONSTANT)
    // The side pane stands beside the screen (wide layout).
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The selected id names a loaded note: the note view, not the list.
    Q_PROPERTY(bool noteOpen READ noteOpen NOTIFY changed)
    Q_PROPERTY(QString noteId READ noteId NOTIFY changed)
    Q_PROPERTY(QString backTitle READ backTitle NOTIFY changed)
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY changed)
    Q_PROPERTY(QString listSubtitle READ listSubtitle NOTIFY changed)
    // Roles noteId, title, meta, snippet, locked, badge (0: none): one row per note listed.
    Q_PROPERTY(kestrin::RowList* rows READ rows CONSTANT)

public:
    // Rows of the recently edited list, and characters of a row's preview.
    static constexpr int kRecentRows = 14;
    static constexpr int kSnippetChars = 150;

    // The notes listed and opened, the conversation whose latest answer
    // names the sources, and the window whose selection is the open note.
    ContextPaneModel(Store& store, ChatModel& chat, WindowState& window, QObject* parent = nullptr);

    Store* store() const { return &store_; }

    bool shown() const;
    bool noteOpen() const;
    QString noteId() const;
    QString backTitle() const;
    QString listTitle() const;
    QString listSubtitle() const;
    RowList* rows() const { return rows_; }

    // The notes behind the latest answer, in the order the answer cites them.
    QStringList latestSources() const;

    // Width of the side pane for a content area `contentWidth` wide. A note
    // open in it takes up to two fifths of the area, as far as its text's
    // readable measure (`measure`: the widest text column, with the pane's
    // margins), never less than the lists' pane.
    Q_INVOKABLE static double paneWidth(double contentWidth, bool noteOpen = false, double measure = 0);
    Q_INVOKABLE void open(const QString& id);
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changed();

private:
    bool showsSources() const;
    // The rows listed again, then changed().
    void update();

    Store& store_;
    ChatModel& chat_;
    WindowState& window_;
    RowList* rows_;
    // The latest answer's sources as last seen.
    QStringList shownSources_;
};

} // namespace kestrin
