// The flattened rows of the Reminders list and their in-place updates.
#include "app/reminders/ReminderRowList.h"

namespace kestrin {

// Holds the flattened rows for a list view and brings them to a new state through removals,
// insertions and data changes instead of a model reset. update() matches old and new rows by
// identity(), whose prefix keeps a header, an empty line and a reminder apart even when their keys
// are equal. Views read through data(), whose roles roleNames() exposes to QML.
QString ReminderRowData::identity() const
{
    switch (kind) {
    case Kind::header: return QStringLiteral("h:") + sectionKey;
    case Kind::empty: return QStringLiteral("e:") + sectionKey;
    case Kind::reminder: return QStringLiteral("r:") + reminderId;
    }
    return {};
}

int ReminderRowList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ReminderRowList::data(const QModelIndex& index, int role) const
{
    // A view asking with another model's index or a stale row is a fault of the caller.
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    // Still needed where Q_ASSERT is compiled out: a row past the end then gives an empty variant.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ReminderRowData& r = rows_[index.row()];
    switch (role) {
    case KindRole:
        return r.kind == ReminderRowData::Kind::header  ? QStringLiteral("header")
               : r.kind == ReminderRowData::Kind::empty ? QStringLiteral("empty")
                                                        : QStringLiteral("reminder");
    case SectionKeyRole: return r.sectionKey;
    case TitleRole: return r.title;
    case CountRole: return r.count;
    case TintedRole: return r.tinted;
    case PlanLinkRole: return r.planLink;
    case AcceptsDropRole: return r.acceptsDrop;
    case ReminderIdRole: return r.reminderId;
    case NotesRole: return r.notes;
    case NotesLockedRole: return r.notesLocked;
    case MarksRole: return r.marks;
    case DueTextRole: return r.dueText;
    case DueOverdueRole: return r.dueOverdue;
    case RepeatsRole: return r.repeats;
    case ListNameRole: return r.listName;
    // An invalid colour is passed on as transparent; HasListRole is what tells an unknown list
    // from a known one.
    case ListColorRole: return r.listColor.isValid() ? r.listColor : QColor(Qt::transparent);
    case HasListRole: return r.listColor.isValid();
    case SelectedRole: return r.selected;
    case TickedRole: return r.ticked;
    default: return {};
    }
}

QHash<int, QByteArray> ReminderRowList::roleNames() const
{
    return {
        {KindRole, "kind"},
        {SectionKeyRole, "sectionKey"},
        {TitleRole, "title"},
        {CountRole, "count"},
        {TintedRole, "tinted"},
        {PlanLinkRole, "planLink"},
        {AcceptsDropRole, "acceptsDrop"},
        {ReminderIdRole, "reminderId"},
        {NotesRole, "notes"},
        {NotesLockedRole, "notesLocked"},
        {MarksRole, "marks"},
        {DueTextRole, "dueText"},
        {DueOverdueRole, "dueOverdue"},
        {RepeatsRole, "repeats"},
        {ListNameRole, "listName"},
        {ListColorRole, "listColor"},
        {HasListRole, "hasList"},
        {SelectedRole, "selected"},
        {TickedRole, "ticked"},
    };
}

// Checks the kind as well as the id, because headers and empty lines carry an empty reminderId
// that a search for an empty id would otherwise match.
int ReminderRowList::rowOf(const QString& reminderId) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == ReminderRowData::Kind::reminder && rows_[i].reminderId == reminderId)
            return int(i);
    return -1;
}

// With rows A B C D and the new rows A C E, A stays at 0; C is found at 2, so B is removed; E
// isn't found and is inserted at 2; D is left over at 3 and removed at the end.
void ReminderRowList::update(const QList<ReminderRowData>& rows)
{
    // Walk the new rows: a row already in place is updated; one found further
    // down means the rows before it went; anything else is new.
    int i = 0;
    for (const ReminderRowData& want : rows) {
        const QString id = want.identity();
        int found = -1;
        // Rows before i are already settled, so the search starts at i and a repeated identity
        // can't match the same row twice.
        for (int j = i; j < rows_.size(); ++j)
            if (rows_[j].identity() == id) {
                found = j;
                break;
            }
        if (found > i) {
            beginRemoveRows({}, i, found - 1);
            rows_.remove(i, found - i);
            endRemoveRows();
        }
        if (found >= 0) {
            // Rows that are equal in every field send no dataChanged, so views don't refresh them.
            if (!(rows_[i] == want)) {
                rows_[i] = want;
                Q_EMIT dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            rows_.insert(i, want);
            endInsertRows();
        }
        ++i;
    }
    if (i < rows_.size()) {
        beginRemoveRows({}, i, int(rows_.size()) - 1);
        rows_.remove(i, rows_.size() - i);
        endRemoveRows();
    }
}

} // namespace kestrin
