#include "notes/index/RowPlaces.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kestrin::RowPlaces;

std::optional<RowPlaces> placesOf(const std::vector<std::int64_t>& rows)
{
    return RowPlaces::of(rows, [](std::int64_t row) { return row; });
}

// Rows as SQLite hands them out, in any order, found at their places; a row
// not listed, or outside the range, is none.
TEST(RowPlaces, EachRowIsFoundAtItsPlace)
{
    const std::vector<std::int64_t> rows{7, 3, 12, -2, 5};
    const std::optional<RowPlaces> places = placesOf(rows);
    ASSERT_TRUE(places);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(places->find(rows[i]), quint32(i)) << rows[i];
    for (const std::int64_t absent : std::vector<std::int64_t>{4, -3, 13, std::numeric_limits<std::int64_t>::min(),
                                                               std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(places->find(absent), RowPlaces::kNone) << absent;
}

// No table where it would take far more room than the rows: spread rows,
// rows at both ends of the range (any row id SQLite allows), or none at all.
TEST(RowPlaces, RowsSpreadFarWiderThanTheListMakeNone)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(placesOf({1, 2, 5'000'000}));
    EXPECT_FALSE(placesOf({lowest, highest}));
    EXPECT_FALSE(placesOf({lowest + 1, highest}));
    EXPECT_FALSE(placesOf({}));
    EXPECT_TRUE(placesOf({1, 2, 1'000}));
    const std::optional<RowPlaces> extremes = placesOf({highest - 1, highest});
    ASSERT_TRUE(extremes);
    EXPECT_EQ(extremes->find(highest), 1u);
}

} // namespace
