// The smallest set of changes that turns one sequence into another (Myers'
// O(ND) difference, in linear space), over anything that can be compared by
// index: the lines of two texts, the characters of two lines. Edits and undo
// map a person's change onto a file with it, so the change stays as small as
// they made it; Ask shows the lines a proposal changes with it. Pure; any
// thread.
#pragma once

#include <QList>

#include <functional>
#include <limits>
#include <optional>

namespace kestrin::text {

// Items [aFrom, aTo) of the first sequence are replaced by [bFrom, bTo) of the
// second; either side may be empty.
struct DiffHunk {
    qsizetype aFrom = 0, aTo = 0;
    qsizetype bFrom = 0, bTo = 0;

    friend bool operator==(const DiffHunk&, const DiffHunk&) = default;
};

// The hunks, in order, that turn a (n items) into b (m items), where
// `same(i, j)` says item i of a equals item j of b. Nothing when the two
// differ in more than `limit` items: the work grows with n + m times that.
std::optional<QList<DiffHunk>> diff(qsizetype n, qsizetype m, const std::function<bool(qsizetype, qsizetype)>& same,
                                    qsizetype limit = std::numeric_limits<qsizetype>::max());

} // namespace kestrin::text
