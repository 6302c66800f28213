// Myers' divide and conquer: the middle snake of a box of the edit graph,
// found by searching forwards from its top-left and backwards from its
// bottom-right corner at once, so memory stays linear however different the
// sequences are. The common ends are taken off first, so a change of one
// word in a long note costs a few rounds.
#include "text/Diff.h"

#include <algorithm>
#include <vector>

namespace kestrin::text {

namespace {

struct Point {
    qsizetype x = 0;
    qsizetype y = 0;
};

// A region of the edit graph: a's items [left, right), b's [top, bottom).
struct Box {
    qsizetype left, top, right, bottom;
    qsizetype width() const { return right - left; }
    qsizetype height() const { return bottom - top; }
    qsizetype size() const { return width() + height(); }
    qsizetype delta() const { return width() - height(); }
};

struct Snake {
    Point start;
    Point finish;
};

class Differ {
public:
    Differ(const std::function<bool(qsizetype, qsizetype)>& same, qsizetype maxD) : same_(same), maxD_(maxD) {}

    // The path's corners through `box`, in order; false when the box needs
    // more than the limit's edits.
    bool path(const Box& box, std::vector<Point>& out) const
    {
        if (box.size() == 0)
            return true;
        const std::optional<Snake> snake = midpoint(box);
        if (!snake)
            return false;
        std::vector<Point> head;
        if (!path(Box{box.left, box.top, snake->start.x, snake->start.y}, head))
            return false;
        if (head.empty())
            head.push_back(snake->start);
        std::vector<Point> tail;
        if (!path(Box{snake->finish.x, snake->finish.y, box.right, box.bottom}, tail))
            return false;
        if (tail.empty())
            tail.push_back(snake->finish);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), tail.begin(), tail.end());
        return true;
    }

private:
    std::optional<Snake> midpoint(const Box& box) const
    {
        // A middle snake found at round d means 2d - 1 or 2d edits.
        const qsizetype max = std::min((box.size() + 1) / 2, maxD_ / 2 + 1);
        const qsizetype offset = max + 1;
        std::vector<qsizetype> vf(size_t(2 * max + 3), 0);
        std::vector<qsizetype> vb(size_t(2 * max + 3), 0);
        vf[size_t(offset + 1)] = box.left;
        vb[size_t(offset + 1)] = box.bottom;
        for (qsizetype d = 0; d <= max; ++d) {
            if (std::optional<Snake> s = forwards(box, vf, vb, d, offset))
                return s;
            if (std::optional<Snake> s = backwards(box, vf, vb, d, offset))
                return s;
        }
        return std::nullopt;
    }

    std::optional<Snake> forwards(const Box& box, std::vector<qsizetype>& vf, const std::vector<qsizetype>& vb,
                                  qsizetype d, qsizetype offset) const
    {
        for (qsizetype k = d; k >= -d; k -= 2) {
            const qsizetype c = k - box.delta();
            qsizetype px = 0;
            qsizetype x = 0;
            if (k == -d || (k != d && vf[size_t(offset + k - 1)] < vf[size_t(offset + k + 1)])) {
                px = x = vf[size_t(offset + k + 1)];
            } else {
                px = vf[size_t(offset + k - 1)];
                x = px + 1;
            }
            qsizetype y = box.top + (x - box.left) - k;
            const qsizetype py = (d == 0 || x != px) ? y : y - 1;
            while (x < box.right && y < box.bottom && same_(x, y)) {
                ++x;
                ++y;
            }
            vf[size_t(offset + k)] = x;
            if ((box.delta() & 1) != 0 && c >= -(d - 1) && c <= d - 1 && y >= vb[size_t(offset + c)])
                return Snake{{px, py}, {x, y}};
        }
        return std::nullopt;
    }

    std::optional<Snake> backwards(const Box& box, const std::vector<qsizetype>& vf, std::vector<qsizetype>& vb,
                                   qsizetype d, qsizetype offset) const
    {
        for (qsizetype c = d; c >= -d; c -= 2) {
            const qsizetype k = c + box.delta();
            qsizetype py = 0;
            qsizetype y = 0;
            if (c == -d || (c != d && vb[size_t(offset + c - 1)] > vb[size_t(offset + c + 1)])) {
                py = y = vb[size_t(offset + c + 1)];
            } else {
                py = vb[size_t(offset + c - 1)];
                y = py - 1;
            }
            qsizetype x = box.left + (y - box.top) + k;
            const qsizetype px = (d == 0 || y != py) ? x : x + 1;
            while (x > box.left && y > box.top && same_(x - 1, y - 1)) {
                --x;
                --y;
            }
            vb[size_t(offset + c)] = y;
            if ((box.delta() & 1) == 0 && k >= -d && k <= d && x <= vf[size_t(offset + k)])
                return Snake{{x, y}, {px, py}};
        }
        return std::nullopt;
    }

    const std::function<bool(qsizetype, qsizetype)>& same_;
    qsizetype maxD_;
};

} // namespace

std::optional<QList<DiffHunk>> diff(qsizetype n, qsizetype m, const std::function<bool(qsizetype, qsizetype)>& same,
                                    qsizetype limit)
{
    qsizetype head = 0;
    while (head < n && head < m && same(head, head))
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail))
        ++tail;
    QList<DiffHunk> hunks;
    if (head == n - tail && head == m - tail)
        return hunks;
    if (head == n - tail || head == m - tail) {
        hunks.append({head, n - tail, head, m - tail});
        return hunks;
    }

    std::vector<Point> points;
    if (!Differ(same, limit).path(Box{head, head, n - tail, m - tail}, points))
        return std::nullopt;

    // Between two corners of the path lie diagonals (equal items) and at most
    // one removal or insertion; runs of adjacent edits make one hunk.
    qsizetype edits = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        qsizetype x = points[i - 1].x;
        qsizetype y = points[i - 1].y;
        const Point to = points[i];
        while (x < to.x && y < to.y && same(x, y)) {
            ++x;
            ++y;
        }
        const bool insert = to.x - x < to.y - y;
        if (to.x - x == to.y - y)
            continue;
        ++edits;
        if (!hunks.isEmpty() && hunks.last().aTo == x && hunks.last().bTo == y) {
            if (insert)
                ++hunks.last().bTo;
            else
                ++hunks.last().aTo;
            continue;
        }
        hunks.append(insert ? DiffHunk{x, x, y, y + 1} : DiffHunk{x, x + 1, y, y});
    }
    if (edits > limit)
        return std::nullopt;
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
    return hunks;
}

} // namespace kestrin::text
