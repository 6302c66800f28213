// Myers' greedy forward search, keeping each round's frontier to walk the
// path back; the common ends are taken off first, so a change of one word in
// a long note costs a few rounds.
#include "notes/folder/TextDiff.h"

#include <vector>

namespace kestrin::folder {

std::optional<QList<DiffHunk>> diff(qsizetype n, qsizetype m, const std::function<bool(qsizetype, qsizetype)>& same,
                                    qsizetype limit)
{
    qsizetype head = 0;
    while (head < n && head < m && same(head, head))
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail))
        ++tail;
    const qsizetype N = n - head - tail;
    const qsizetype M = m - head - tail;
    QList<DiffHunk> hunks;
    if (N == 0 && M == 0)
        return hunks;
    if (N == 0 || M == 0) {
        hunks.append({head, head + N, head, head + M});
        return hunks;
    }
    const auto eq = [&](qsizetype x, qsizetype y) { return same(head + x, head + y); };

    // v[k + offset]: the furthest x on diagonal k; one copy per round d.
    const qsizetype maxD = std::min(N + M, limit);
    const qsizetype offset = maxD + 1;
    std::vector<qsizetype> v(size_t(2 * offset + 1), 0);
    std::vector<std::vector<qsizetype>> rounds;
    qsizetype found = -1;
    for (qsizetype d = 0; d <= maxD && found < 0; ++d) {
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x;
            if (k == -d || (k != d && v[size_t(k - 1 + offset)] < v[size_t(k + 1 + offset)]))
                x = v[size_t(k + 1 + offset)];
            else
                x = v[size_t(k - 1 + offset)] + 1;
            qsizetype y = x - k;
            while (x < N && y < M && eq(x, y)) {
                ++x;
                ++y;
            }
            v[size_t(k + offset)] = x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
        rounds.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
    }
    if (found < 0)
        return std::nullopt;

    // Back from the end: each round is one inserted or deleted item.
    struct Step {
        qsizetype x, y; // where the edit starts
        bool insert;
    };
    std::vector<Step> steps;
    qsizetype x = N, y = M;
    for (qsizetype d = found; d > 0; --d) {
        const std::vector<qsizetype>& prev = rounds[size_t(d - 1)];
        const auto at = [&](qsizetype k) { return prev[size_t(k + d)]; }; // prev covers k in [-d, d]
        const qsizetype k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const qsizetype prevK = down ? k + 1 : k - 1;
        const qsizetype prevX = at(prevK);
        const qsizetype prevY = prevX - prevK;
        steps.push_back({prevX, prevY, down});
        x = prevX;
        y = prevY;
    }
    // Forward order, runs of adjacent edits merged into hunks.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const qsizetype ax = head + it->x;
        const qsizetype by = head + it->y;
        if (!hunks.isEmpty() && hunks.last().aTo == ax && hunks.last().bTo == by) {
            if (it->insert)
                ++hunks.last().bTo;
            else
                ++hunks.last().aTo;
            continue;
        }
        hunks.append(it->insert ? DiffHunk{ax, ax, by, by + 1} : DiffHunk{ax, ax + 1, by, by});
    }
#ifndef NDEBUG
    // What edits rely on: hunks in order, apart, inside both sequences, and
    // the items between them the same on both sides.
    qsizetype aAt = 0, bAt = 0;
    for (const DiffHunk& h : hunks) {
        Q_ASSERT(h.aFrom >= aAt && h.aFrom <= h.aTo && h.aTo <= n);
        Q_ASSERT(h.bFrom >= bAt && h.bFrom <= h.bTo && h.bTo <= m);
        Q_ASSERT(h.aFrom - aAt == h.bFrom - bAt);
        aAt = h.aTo;
        bAt = h.bTo;
    }
    Q_ASSERT(n - aAt == m - bAt);
#endif
    return hunks;
}

} // namespace kestrin::folder
