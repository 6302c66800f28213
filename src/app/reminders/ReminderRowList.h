// The rows of the Reminders screen's list, flattened for one list view: each
// day section's header, then its reminder rows (or, for an empty today, the
// line saying nothing is due). Updated in place, so rows that stay keep their
// place and the list keeps its scroll position across reloads.
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>

namespace kestrin {

struct ReminderRowData {
    enum class Kind { header, reminder, empty };
    Kind kind = Kind::reminder;
    QString sectionKey;
    // Header: the section's title, count, tint, plan link and drop rule.
    QString title;
    int count = 0;
    bool tinted = false;
    bool planLink = false;
    bool acceptsDrop = false;
    // Reminder: its id, texts and look.
    QString reminderId;
    QString notes;
    bool notesLocked = false;
    bool marks = false; // "!!" for the high priorities
    QString dueText;
    bool dueOverdue = false;
    bool repeats = false; // a small repeat mark beside the due text
    QString listName;
    QColor listColor; // invalid when its list is unknown
    bool selected = false;
    bool ticked = false;

    // What makes a row the same row across updates.
    QString identity() const;
    bool operator==(const ReminderRowData&) const = default;
};

class ReminderRowList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        SectionKeyRole,
        TitleRole,
        CountRole,
        TintedRole,
        PlanLinkRole,
        AcceptsDropRole,
        ReminderIdRole,
        NotesRole,
        NotesLockedRole,
        MarksRole,
        DueTextRole,
        DueOverdueRole,
        ListNameRole,
        ListColorRole,
        HasListRole,
        SelectedRole,
        TickedRole,
        RepeatsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the list to `rows`: rows gone are removed, new ones inserted,
    // the others updated where they differ.
    void update(const QList<ReminderRowData>& rows);
    const QList<ReminderRowData>& rows() const { return rows_; }
    // The row of a reminder, or -1.
    int rowOf(const QString& reminderId) const;

private:
    QList<ReminderRowData> rows_;
};

} // namespace kestrin
