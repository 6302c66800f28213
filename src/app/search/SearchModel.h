// The search screen's logic: the query (the main window's search text) searched
// by words and meaning 0.25 s after the last change, the folder filter, the
// recent searches, the note results with their previews (or the most recently
// changed notes while there is no query), the matching reminders, and the
// actions of the screen. One instance per showing of the screen: leaving the
// Search mode drops it with its folder choice and any search still running.
#pragma once

#include "notes/Note.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class History;
class ReminderSearchSource;
class RowList;
class SearchResultList;
class Store;
class WindowState;

class SearchModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("app/search/SearchResultList.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model for each Search view.")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    // Roles name, title: "All folders" (name "") first, then each folder.
    Q_PROPERTY(kestrin::RowList* folders READ folders CONSTANT)
    // The row of `folder` in `folders`.
    Q_PROPERTY(int folderRow READ folderRow NOTIFY folderRowChanged)
    Q_PROPERTY(QStringList recentSearches READ recentSearches NOTIFY recentChanged)
    Q_PROPERTY(bool showRecent READ showRecent NOTIFY recentChanged)
    Q_PROPERTY(bool showClear READ showClear NOTIFY queryChanged)
    Q_PROPERTY(kestrin::SearchResultList* results READ results CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY resultsChanged)
    // A search asked of a library read and found to hold no notes.
    Q_PROPERTY(bool emptyLibrary READ emptyLibrary NOTIFY resultsChanged)
    // Roles id, title, dayText, overdue, listName, ringColor: one row per matching reminder.
    Q_PROPERTY(kestrin::RowList* reminders READ reminders CONSTANT)

public:
    static constexpr int kReminderLimit = 8;
    static constexpr int kRecentLimit = 8;
    static constexpr int kRecentNotes = 100;
    static constexpr int kWaitMs = 250;

    struct Result {
        Note note;
        std::optional<QString> snippet;
    };

    // The store searched, the recent searches, and the window whose search
    // text is the query and whose selection a result opens.
    SearchModel(Store& store, History& history, WindowState& window, QObject* parent = nullptr);
    ~SearchModel() override;

    // The preview of a result: the snippet (else the body) without the title
    // it begins with (a chunk's, then its body's), cleaned for one line.
    static QString preview(const Note& note, const std::optional<QString>& snippet);
    // Whether the shown part of a preview (its first 200 characters) shows a
    // secret, also one that the cut would split.
    static bool previewHoldsSecret(const QString& preview);
    // Whether a reminder due at `due` is shown as overdue at `now`.
    static bool overdue(const QDateTime& due, const QDateTime& now);

    void setReminderSource(ReminderSearchSource* source);

    QString query() const;
    void setQuery(const QString& q);
    QString folder() const { return folder_; }
    void setFolder(const QString& f);
    QStringList folderNames() const;
    RowList* folders() const { return folders_; }
    int folderRow() const;
    // The folder menu's choice: a row of `folders`.
    Q_INVOKABLE void chooseFolder(int row);
    QStringList recentSearches() const;
    bool showRecent() const;
    bool showClear() const { return !query().isEmpty(); }
    SearchResultList* results() const { return results_; }
    bool empty() const;
    bool emptyLibrary() const;
    RowList* reminders() const { return reminders_; }

    // What the screen lists now.
    QList<Result> currentResults() const;

    // The screen appeared: reminders load, and the query's search runs.
    Q_INVOKABLE void shown();
    // Return in the query field.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openNote(const QString& id);
    Q_INVOKABLE void chooseRecent(const QString& text) { setQuery(text); }
    // The clear button (the view moves the focus to the field).
    Q_INVOKABLE void clear() { setQuery(QString()); }
    // Escape in the query field.
    Q_INVOKABLE void escape() { setQuery(QString()); }
    Q_INVOKABLE void openReminder(const QString& id);
    // The reminders changed: the section is matched again.
    Q_INVOKABLE void refreshReminders();

Q_SIGNALS:
    void queryChanged();
    void folderChanged();
    void folderRowChanged();
    void recentChanged();
    void resultsChanged();
    // The matching reminders were listed again.
    void remindersChanged();
    // A search run by this screen has ended (published or not).
    void searchFinished();

private:
    void queryEdited();
    void runSearch();
    QCoro::Task<> searchNow(QString text);
    void rebuild();
    void updateReminders();
    void updateFolders();

    Store& store_;
    History& history_;
    WindowState& window_;
    ReminderSearchSource* reminderSource_ = nullptr;
    QMetaObject::Connection reminderChanges_;
    SearchResultList* results_;
    RowList* reminders_;
    RowList* folders_;
    QString folder_;
    bool shownEmpty_ = false;        // empty() as last announced
    bool shownEmptyLibrary_ = false; // emptyLibrary() as last announced
    void updateEmpty();
    QTimer wait_;
    bool searching_ = false;
};

} // namespace kestrin
