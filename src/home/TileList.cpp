/*
 * Keeps the model's rows in step with a wanted list of tiles through single-row removals,
 * insertions and span updates, so that views can keep the rows that stay. setTiles first drops the
 * tiles that are gone, then walks the new list from the front, settling one row at a time. Tiles
 * are matched by id, which relies on ids being unique within a list.
 */
#include "home/TileList.h"

#include <algorithm>

namespace kestrin {

TileList::TileList(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent is a row, and rows have no children.
int TileList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(tiles_.size()); }

QVariant TileList::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::ParentIsInvalid));
    if (!index.isValid() || index.row() >= tiles_.size())
        return {};
    const Bento::Tile& tile = tiles_[index.row()];
    switch (role) {
    case TileRole: return tile.id;
    case SpanRole: return tile.span;
    default: return {};
    }
}

QHash<int, QByteArray> TileList::roleNames() const
{
    return {{TileRole, QByteArrayLiteral("tile")}, {SpanRole, QByteArrayLiteral("span")}};
}

QStringList TileList::ids() const
{
    QStringList out;
    out.reserve(tiles_.size());
    for (const Bento::Tile& t : tiles_)
        out.append(t.id);
    return out;
}

qsizetype TileList::find(const QString& id, qsizetype from) const
{
    for (qsizetype i = from; i < tiles_.size(); ++i)
        if (tiles_[i].id == id)
            return i;
    return -1;
}

void TileList::insertAt(qsizetype row, const Bento::Tile& tile)
{
    // Views must be told before the list changes and again after it, so the change stays between
    // the two calls.
    beginInsertRows({}, int(row), int(row));
    tiles_.insert(row, tile);
    endInsertRows();
}

void TileList::removeAt(qsizetype row)
{
    beginRemoveRows({}, int(row), int(row));
    tiles_.removeAt(row);
    endRemoveRows();
}

void TileList::setTiles(const QList<Bento::Tile>& tiles)
{
    if (tiles == tiles_)
        return;
    // Kept so that countChanged goes out at most once, at the end, and not when arrivals and
    // departures balance.
    const qsizetype before = tiles_.size();
    // Tiles that go.
    for (qsizetype i = tiles_.size() - 1; i >= 0; --i) {
        // Going from the last row to the first keeps the rows still to be checked at their indices
        // after a removal.
        const bool stays =
            std::any_of(tiles.cbegin(), tiles.cend(), [&](const Bento::Tile& t) { return t.id == tiles_[i].id; });
        if (!stays)
            removeAt(i);
    }
    // The rest in the new order: a tile already in its place is kept (its
    // span changed in place); one found further on has moved, and is taken
    // out there and put in here; any other is new.
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        const Bento::Tile& tile = tiles[i];
        if (i < tiles_.size() && tiles_[i].id == tile.id) {
            if (tiles_[i].span != tile.span) {
                tiles_[i].span = tile.span;
                Q_EMIT dataChanged(index(int(i)), index(int(i)), {SpanRole});
            }
            continue;
        }
        // Rows before i are settled and row i has just failed to match, so the search starts at i
        // + 1. From A B C to A C B, C is taken out of row 2 and put in at row 1, and B slides into
        // place.
        if (const qsizetype at = find(tile.id, i + 1); at >= 0)
            removeAt(at);
        insertAt(i, tile);
    }
    Q_ASSERT(tiles_ == tiles);
    if (tiles_.size() != before)
        Q_EMIT countChanged();
}

} // namespace kestrin
