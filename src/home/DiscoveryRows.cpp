// Discover's rows as a list model.
#include "home/DiscoveryRows.h"

namespace kestrin {

namespace {
// Serves rows of named values to views through roles numbered at construction. Reading a cell
// turns the role back into its name and looks that up in the row's map; setting rows compares old
// with new to choose between silence, single row changes and a full reset.
constexpr int wholeRow = Qt::UserRole;
}

DiscoveryRows::DiscoveryRows(const QStringList& names, QObject* parent) : QAbstractListModel(parent)
{
    roles_.insert(wholeRow, QByteArrayLiteral("row"));
    // The first name gets Qt::UserRole + 1, since Qt::UserRole itself stands for the whole row.
    for (qsizetype i = 0; i < names.size(); ++i)
        roles_.insert(wholeRow + 1 + int(i), names[i].toUtf8());
}

int DiscoveryRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant DiscoveryRows::data(const QModelIndex& index, int role) const
{
    // A view asking with another model's index or a stale row is a fault of the caller.
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const QVariantMap& row = rows_[index.row()];
    if (role == wholeRow)
        return row;
    const auto it = roles_.constFind(role);
    return it == roles_.cend() ? QVariant() : row.value(QString::fromUtf8(*it));
}

QHash<int, QByteArray> DiscoveryRows::roleNames() const { return roles_; }

void DiscoveryRows::setRows(const QList<QVariantMap>& rows)
{
    if (rows == rows_)
        return;
    // Same count: only rows that differ are announced, and countChanged isn't emitted.
    if (rows.size() == rows_.size()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i] == rows_[i])
                continue;
            rows_[i] = rows[i];
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
    // Emitted after the reset has ended, so a listener reads the new count.
    Q_EMIT countChanged();
}

} // namespace kestrin
