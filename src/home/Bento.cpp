// Packing and sizing of the card grid.
#include "home/Bento.h"

#include <algorithm>
#include <cmath>

namespace kestrin::Bento {

// Greedy packing in one pass, then a second pass that widens. With 4 columns, spans 2, 3, 1 give
// rows [2] and [3, 1], and the first row's tile grows to 4.
QList<Row> rows(int columns, const QList<Tile>& tiles)
{
    const int c = std::max(1, columns);
    QList<Row> out;
    Row current;
    int used = 0;
    for (const Tile& tile : tiles) {
        // Clamped to the grid, a tile fits an empty row, so no empty row is appended and last()
        // below has a tile.
        const int s = std::clamp(tile.span, 1, c);
        if (used + s > c) {
            out.append(current);
            current.clear();
            used = 0;
        }
        current.append(Placed{tile, s});
        used += s;
    }
    if (!current.isEmpty())
        out.append(current);
    for (Row& row : out) {
        int sum = 0;
        for (const Placed& p : row)
            sum += p.span;
        row.last().span += c - sum;
    }
    return out;
}

double unit(double width, int columns)
{
    const int c = std::max(1, columns);
    const double u = (width - spacing * (c - 1)) / c;
    return std::isfinite(u) && u > 0 ? u : 0;
}

// Includes the gaps the tile covers: unit 238, span 2 gives 492.
double tileWidth(double unit, int span) { return unit * span + spacing * (span - 1); }

} // namespace kestrin::Bento
