// The card grid of Home and Insights: tiles packed into rows of a fixed
// number of columns, greedily and in the given order, the last tile of each
// row widened so that every row ends flush. Pure functions; any thread.
#pragma once

#include <QList>
#include <QString>

namespace kestrin::Bento {

// Points between rows and between the tiles of one row.
inline constexpr double spacing = 16;

struct Tile {
    QString id;
    int span = 1; // columns asked for
    friend bool operator==(const Tile&, const Tile&) = default;
};

// A tile in its row with the columns it takes there.
struct Placed {
    Tile tile;
    int span = 1;
    friend bool operator==(const Placed&, const Placed&) = default;
};

using Row = QList<Placed>;

// Never reorders: a later, smaller tile is not pulled into an earlier row
// that has room. Every row spans exactly `columns` (at least 1).
QList<Row> rows(int columns, const QList<Tile>& tiles);
// The width of one column for a grid `width` wide; never below 0.
double unit(double width, int columns);
// The width of a tile taking `span` columns of `unit` width.
double tileWidth(double unit, int span);

} // namespace kestrin::Bento
