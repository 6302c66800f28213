// The card grid's packing and sizes.
#include "home/Bento.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// The effective spans of each packed row.
std::vector<std::vector<int>> spansOf(int columns, const std::vector<int>& asked)
{
    QList<Bento::Tile> tiles;
    for (size_t i = 0; i < asked.size(); ++i)
        tiles.append(Bento::Tile{QString::number(i), asked[i]});
    std::vector<std::vector<int>> out;
    int next = 0;
    for (const Bento::Row& row : Bento::rows(columns, tiles)) {
        std::vector<int> spans;
        for (const Bento::Placed& p : row) {
            // Order holds: the tiles come out as they went in.
            EXPECT_EQ(p.tile.id, QString::number(next++));
            spans.push_back(p.span);
        }
        out.push_back(spans);
    }
    EXPECT_EQ(next, int(asked.size()));
    return out;
}

struct PackCase {
    int columns;
    std::vector<int> asked;
    std::vector<std::vector<int>> rows;
};

TEST(BentoRows, PackGreedilyInOrderAndWidenTheLastTile)
{
    const PackCase cases[] = {
        {3, {}, {}},
        {3, {2, 1, 3, 1, 1, 1, 1}, {{2, 1}, {3}, {1, 1, 1}, {3}}},
        {2, {2, 1, 3, 1, 1, 1, 1}, {{2}, {2}, {2}, {1, 1}, {1, 1}}},
        {1, {2, 1, 3, 1}, {{1}, {1}, {1}, {1}}},
        // The third tile goes beside the second, not into the first row's gap.
        {3, {2, 2, 1}, {{3}, {2, 1}}},
        {3, {1}, {{3}}},
        // A span below 1 counts as 1; a column count below 1 as 1.
        {3, {0, 1}, {{1, 2}}},
        {0, {1, 1}, {{1}, {1}}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, " << c.asked.size() << " tiles");
        EXPECT_EQ(spansOf(c.columns, c.asked), c.rows);
    }
}

TEST(BentoSizes, UnitAndTileWidthsFillTheRow)
{
    const double u = Bento::unit(700, 3);
    EXPECT_NEAR(u, 222.67, 0.005);
    EXPECT_NEAR(Bento::tileWidth(u, 2), 461.33, 0.005);
    EXPECT_NEAR(Bento::tileWidth(u, 1), u, 1e-9);
    // A full row measures the whole width.
    EXPECT_NEAR(Bento::tileWidth(u, 3), 700, 1e-9);
    EXPECT_NEAR(Bento::tileWidth(u, 1) * 3 + 2 * Bento::spacing, 700, 1e-9);

    EXPECT_EQ(Bento::unit(0, 3), 0);
    EXPECT_EQ(Bento::unit(20, 3), 0);
    EXPECT_EQ(Bento::unit(std::numeric_limits<double>::quiet_NaN(), 2), 0);
    EXPECT_EQ(Bento::unit(500, 1), 500);
}

} // namespace
} // namespace kestrin
