// The Reminders screen's state and actions: which of its three screens shows
// (by the store's access), the visible reminders as day sections, the counts
// line, the lists filter, the week strip, the selection and what the menu,
// the selection bar, the keyboard, drops and ticks do with it, the new
// reminder field, and the state of its two sheets. One instance per showing
// of the screen: nothing of it is stored, so leaving the Reminders mode
// forgets the selection and the hidden lists. Every change goes through the
// shared reminders store, which records it for the undo notice.
#pragma once

#include "reminders/RItem.h"
#include "app/reminders/ReminderRowList.h"
#include "app/reminders/UndoToast.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class RemindersStore;
class RowList;

class RemindersViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("app/reminders/ReminderRowList.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    // "notAsked", "granted" or "denied".
    Q_PROPERTY(QString access READ access NOTIFY accessChanged)
    Q_PROPERTY(kestrin::ReminderRowList* rows READ rows CONSTANT)
    Q_PROPERTY(kestrin::UndoToast* toast READ toast CONSTANT)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY contentChanged)
    // "Plan My Week" shows from two overdue reminders on.
    Q_PROPERTY(bool canPlan READ canPlan NOTIFY contentChanged)
    // {id, name, color, shown} of every list, in the store's order.
    Q_PROPERTY(kestrin::RowList* lists READ listRows CONSTANT)
    // {name, dayOfMonth, count, today, tooltip} of the seven days from today.
    Q_PROPERTY(QVariantList weekDays READ weekDays NOTIFY contentChanged)
    Q_PROPERTY(QStringList selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString newTitle READ newTitle WRITE setNewTitle NOTIFY newTitleChanged)
    // Why the last new reminder could not be added; empty otherwise.
    Q_PROPERTY(QString createError READ createError NOTIFY createErrorChanged)
    Q_PROPERTY(bool showPlan READ showPlan WRITE setShowPlan NOTIFY showPlanChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    Q_PROPERTY(int pickingCount READ pickingCount NOTIFY pickingChanged)
    Q_PROPERTY(QDateTime pickDate READ pickDate WRITE setPickDate NOTIFY pickDateChanged)
    // Where the reminders folder's permission lives (after "Where Is It?").
    Q_PROPERTY(QString settingsNotice READ settingsNotice NOTIFY settingsNoticeChanged)
    // The reminders live in a folder the file manager can open (not in demo mode).
    Q_PROPERTY(bool hasFolder READ hasFolder CONSTANT)
    // The Delete command on repeating reminders asks first: this occurrence or the whole series.
    Q_PROPERTY(bool askingSeries READ askingSeries NOTIFY seriesQuestionChanged)
    Q_PROPERTY(QString seriesQuestion READ seriesQuestion NOTIFY seriesQuestionChanged)
    // The task files the last reload couldn't read, each with why, and the
    // line above them ("2 task files couldn't be read…"); empty when all were.
    Q_PROPERTY(QStringList unreadableFiles READ unreadableFiles NOTIFY unreadableChanged)
    Q_PROPERTY(QString unreadableHeading READ unreadableHeading NOTIFY unreadableChanged)

public:
    // How long a ticked row shows its tick before it is completed.
    static constexpr int kTickMs = 350;

    explicit RemindersViewModel(QObject* parent = nullptr);
    ~RemindersViewModel() override;

    QString access() const;
    ReminderRowList* rows() const { return rows_; }
    UndoToast* toast() const { return toast_; }
    QString countsLine() const;
    bool canPlan() const;
    QVariantList listsMenu() const;
    // The same rows as a list model, for the views.
    RowList* listRows() const { return listRows_; }
    QVariantList weekDays() const;
    QStringList selection() const { return selection_; }
    int selectedCount() const { return int(selection_.size()); }
    QString newTitle() const { return newTitle_; }
    void setNewTitle(const QString& text);
    QString createError() const { return createError_; }
    bool showPlan() const { return showPlan_; }
    void setShowPlan(bool on);
    bool picking() const { return picking_.has_value(); }
    int pickingCount() const { return picking_ ? int(picking_->size()) : 0; }
    QStringList pickingIds() const { return picking_.value_or(QStringList()); }
    QDateTime pickDate() const { return pickDate_; }
    void setPickDate(const QDateTime& date);
    QString settingsNotice() const { return settingsNotice_; }
    bool hasFolder() const;
    QStringList unreadableFiles() const;
    QString unreadableHeading() const;

    // The visible reminders: the store's open ones less those of hidden lists.
    QList<RItem> visible() const;
    QSet<QString> hiddenLists() const { return hidden_; }
    // How long a tick shows before the completion (tests shorten it).
    void setTickDelay(int ms) { tickMs_ = ms; }

    // The screen appeared: reload, then bring forward a reminder asked for.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void requestAccess();
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void openSettings();

    // Clicks on a row: alone, with Ctrl (toggle) or with Shift (extend).
    Q_INVOKABLE void click(const QString& id, int modifiers = 0);
    Q_INVOKABLE void deselect();
    // The row's tick: shows it ticked and completes it a moment later.
    // Further clicks are ignored while that completion is under way.
    Q_INVOKABLE bool tick(const QString& id);

    // The ids an action on this row applies to: the selection when the row is
    // in it, else the row alone; an empty row id means the selection.
    Q_INVOKABLE QStringList targetIds(const QString& rowId) const;
    // "Move To", or "Move 3 Reminders To".
    Q_INVOKABLE QString menuHeading(const QString& rowId) const;
    // target: "today", "tomorrow", "thisWeekend", "nextWeek" or "noDate".
    Q_INVOKABLE void move(const QString& rowId, const QString& target);
    Q_INVOKABLE void pickDateFor(const QString& rowId);
    Q_INVOKABLE void moveToList(const QString& rowId, const QString& listID);
    Q_INVOKABLE void complete(const QString& rowId);
    Q_INVOKABLE void openFolder();
    // The text a drag of this row carries.
    Q_INVOKABLE QString dragText(const QString& rowId) const;
    // Drops on a section's header and on a day of the week strip; the answer
    // says whether the drop was taken.
    Q_INVOKABLE bool dropOnSection(const QString& sectionKey, const QStringList& texts);
    Q_INVOKABLE bool dropOnDay(int index, const QStringList& texts);
    // The space bar: false when nothing is selected (the key goes on).
    Q_INVOKABLE bool spaceBar();
    Q_INVOKABLE void deleteCommand();
    bool askingSeries() const { return askingSeries_.has_value(); }
    QString seriesQuestion() const;
    // "occurrence" completes the current occurrences, "series" ends the
    // series; anything else leaves them (and the selection) as they were.
    Q_INVOKABLE void answerSeries(const QString& answer);

    // Return in the new-reminder field.
    Q_INVOKABLE void submitNew();
    Q_INVOKABLE void toggleList(const QString& listID);

    // The date pick sheet's answer.
    Q_INVOKABLE void movePicked(const QDateTime& day);
    Q_INVOKABLE void cancelPicking();

Q_SIGNALS:
    void accessChanged();
    void contentChanged();
    void selectionChanged();
    void newTitleChanged();
    void createErrorChanged();
    void showPlanChanged();
    void pickingChanged();
    void pickDateChanged();
    void settingsNoticeChanged();
    void unreadableChanged();
    void seriesQuestionChanged();
    // The view centres this row (the focus asked for by another screen).
    void scrollToRow(int row);

private:
    QCoro::Task<> loadThenFocus();
    void focusRequested();
    void rebuild();
    void setSelection(QStringList ids);
    void setCreateError(const QString& text);
    void moveIds(const QStringList& ids, const std::optional<QDateTime>& day);
    QDateTime now() const;
    // Among the store's open reminders (hidden lists included).
    bool isOpen(const QString& id) const;

    RemindersStore& store_;
    ReminderRowList* rows_;
    RowList* listRows_;
    UndoToast* toast_;
    QStringList selection_;
    QString anchor_; // where a Shift-click extends from
    QSet<QString> hidden_;
    QSet<QString> ticked_;
    QSet<QString> completing_;
    // The occurrence a repeating reminder was ticked at.
    QHash<QString, std::optional<QDateTime>> tickedDue_;
    int tickMs_ = kTickMs;
    QString newTitle_;
    QString createError_;
    bool showPlan_ = false;
    std::optional<QStringList> picking_;
    std::optional<QStringList> askingSeries_;
    QDateTime pickDate_;
    QString settingsNotice_;
};

} // namespace kestrin
