// The wrapping row layout's arrangement.
#include "app/controls/FlowLayout.h"

#include <limits>

#include <gtest/gtest.h>

using namespace kestrin;

// Checks FlowLayout::arrange on plain sizes with a row width and a gap of 6: where children land,
// when they wrap, and the total size.
TEST(FlowLayout, WrapsWhenTheNextChildDoesNotFit)
{
    const auto a = FlowLayout::arrange({{40, 20}, {40, 20}, {40, 20}}, 100, 6);
    ASSERT_EQ(a.positions.size(), 3);
    EXPECT_EQ(a.positions[0], QPointF(0, 0));
    EXPECT_EQ(a.positions[1], QPointF(46, 0));
    // The second child ends at 40 + 6 + 40 = 86; a third would end at 132, past 100, so it starts
    // a row at 20 + 6 = 26.
    EXPECT_EQ(a.positions[2], QPointF(0, 26));
    EXPECT_EQ(a.size, QSizeF(86, 46));
}

TEST(FlowLayout, AChildExactlyFillingTheRowStays)
{
    EXPECT_EQ(FlowLayout::arrange({{40, 20}, {54, 20}}, 100, 6).positions[1], QPointF(46, 0));
    // 46 + 54 is exactly 100 and fits; 46 + 55 is 101 and wraps.
    EXPECT_EQ(FlowLayout::arrange({{40, 20}, {55, 20}}, 100, 6).positions[1], QPointF(0, 26));
}

TEST(FlowLayout, EdgeCases)
{
    EXPECT_EQ(FlowLayout::arrange({}, 100, 6).size, QSizeF(0, 0));
    const auto open = FlowLayout::arrange({{40, 20}, {40, 30}, {40, 20}}, std::numeric_limits<double>::infinity(), 6);
    EXPECT_EQ(open.positions[2], QPointF(92, 0));
    // Three widths and two gaps make 132; the tallest child sets the height.
    EXPECT_EQ(open.size, QSizeF(132, 30));
    // A child wider than the row sits alone and overflows; the first never wraps.
    const auto wide = FlowLayout::arrange({{150, 10}, {20, 10}}, 100, 6);
    EXPECT_EQ(wide.positions[0], QPointF(0, 0));
    EXPECT_EQ(wide.positions[1], QPointF(0, 16));
    EXPECT_EQ(wide.size, QSizeF(150, 26));
}
