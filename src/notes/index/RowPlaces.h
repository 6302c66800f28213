// Where each of a list's items stands in it, found by its table row.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kestrin {

// A table from the lowest row on, a few bytes a row: a table's rows are
// numbered in turn, so this is one memory access a look-up where a hash of
// a large library's rows misses the cache two or three times, and sorting
// the items by row takes a while.
class RowPlaces {
public:
    static constexpr quint32 kNone = std::numeric_limits<quint32>::max();

    // None when the rows are spread far wider than the items (most of the
    // table's rows deleted since), or there are too many to number.
    template <class Items, class RowOf> static std::optional<RowPlaces> of(const Items& items, RowOf rowOf)
    {
        if (items.empty() || items.size() >= kNone)
            return std::nullopt;
        const auto [low, high] = std::minmax_element(
            items.cbegin(), items.cend(), [&rowOf](const auto& a, const auto& b) { return rowOf(a) < rowOf(b); });
        // Unsigned, and compared before the one is added: rows at both ends
        // of the range overflow a signed difference, and a span counting them.
        const quint64 spread = quint64(rowOf(*high)) - quint64(rowOf(*low));
        if (spread >= 4 * quint64(items.size()) + 1024)
            return std::nullopt;
        const quint64 span = spread + 1;
        RowPlaces out;
        out.first_ = rowOf(*low);
        out.places_.assign(std::size_t(span), kNone);
        for (std::size_t i = 0; i < items.size(); ++i)
            out.places_[std::size_t(rowOf(items[i]) - out.first_)] = quint32(i);
        return out;
    }

    // The place of the item of `row`, or kNone.
    quint32 find(std::int64_t row) const
    {
        const quint64 offset = quint64(row) - quint64(first_);
        if (row < first_ || offset >= places_.size())
            return kNone;
        return places_[std::size_t(offset)];
    }

private:
    std::int64_t first_ = 0;
    std::vector<quint32> places_;
};

} // namespace kestrin
