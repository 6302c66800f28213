/*
 * Keeps the rows as maps and serves them to views by role number. roleNames and data must agree on
 * the numbering, which follows the order of roles_, and setRows decides between a full reset and
 * row by row updates.
 */
#include "app/controls/RowList.h"

namespace kestrin {

RowList::RowList(QByteArrayList roles, QObject* parent) : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant RowList::data(const QModelIndex& index, int role) const
{
    // A view asking with another model's index or a stale row is a fault of the caller.
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    // Reverses the numbering of roleNames: Qt::UserRole + 1 gives 0, the first name. Built-in
    // roles such as Qt::DisplayRole come out negative and get an empty value.
    const int r = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= rows_.size() || r < 0 || r >= roles_.size())
        return {};
    return rows_[index.row()].toMap().value(QString::fromLatin1(roles_[r]));
}

QHash<int, QByteArray> RowList::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, roles_[i]);
    return names;
}

void RowList::setRows(QVariantList rows)
{
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i])
            continue;
        rows_[i] = std::move(rows[i]);
        // Sent without a list of roles, which tells views that any role of the row may have
        // changed.
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

} // namespace kestrin
