#include "ask/LineDiff.h"

#include "text/Whitespace.h"

#include <QHash>

#include <optional>
#include <vector>

namespace kestrin {

namespace {

struct Point {
    qsizetype x = 0;
    qsizetype y = 0;
};

// A region of the edit graph: old lines [left, right), new lines [top, bottom).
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

// Myers' divide and conquer: the middle snake of a box, found by searching
// forwards from its top-left and backwards from its bottom-right corner at
// once, so memory stays linear however different the texts are.
class Differ {
public:
    Differ(const std::vector<int>& a, const std::vector<int>& b) : a_(a), b_(b) {}

    void path(const Box& box, std::vector<Point>& out) const
    {
        const std::optional<Snake> snake = midpoint(box);
        if (!snake)
            return;
        std::vector<Point> head;
        path(Box{box.left, box.top, snake->start.x, snake->start.y}, head);
        if (head.empty())
            head.push_back(snake->start);
        std::vector<Point> tail;
        path(Box{snake->finish.x, snake->finish.y, box.right, box.bottom}, tail);
        if (tail.empty())
            tail.push_back(snake->finish);
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), tail.begin(), tail.end());
    }

private:
    std::optional<Snake> midpoint(const Box& box) const
    {
        if (box.size() == 0)
            return std::nullopt;
        const qsizetype max = (box.size() + 1) / 2;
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
            while (x < box.right && y < box.bottom && a_[size_t(x)] == b_[size_t(y)]) {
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
            while (x > box.left && y > box.top && a_[size_t(x - 1)] == b_[size_t(y - 1)]) {
                --x;
                --y;
            }
            vb[size_t(offset + c)] = y;
            if ((box.delta() & 1) == 0 && k >= -d && k <= d && x <= vf[size_t(offset + k)])
                return Snake{{x, y}, {px, py}};
        }
        return std::nullopt;
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
};

} // namespace

LineDiff::Script LineDiff::shortestEdit(const QStringList& a, const QStringList& b)
{
    Script script;
    // The common head and tail need no search.
    qsizetype start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start])
        ++start;
    qsizetype endA = a.size();
    qsizetype endB = b.size();
    while (endA > start && endB > start && a[endA - 1] == b[endB - 1]) {
        --endA;
        --endB;
    }

    // Lines compared as numbers: equal lines get the same one.
    QHash<QString, int> ids;
    const auto numbered = [&](const QStringList& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            const auto it = ids.constFind(line);
            out.push_back(it != ids.cend() ? *it : *ids.insert(line, int(ids.size())));
        }
        return out;
    };
    const std::vector<int> na = numbered(a);
    const std::vector<int> nb = numbered(b);

    std::vector<Point> points;
    Differ(na, nb).path(Box{start, start, endA, endB}, points);

    // Between two points of the path lie diagonals (equal lines) and at most
    // one removal or insertion.
    for (size_t i = 1; i < points.size(); ++i) {
        qsizetype x = points[i - 1].x;
        qsizetype y = points[i - 1].y;
        const Point to = points[i];
        while (x < to.x && y < to.y && na[size_t(x)] == nb[size_t(y)]) {
            ++x;
            ++y;
        }
        if (to.x - x < to.y - y)
            script.inserted.append(y);
        else if (to.x - x > to.y - y)
            script.removed.append(x);
    }
    return script;
}

QList<LineDiff::Line> LineDiff::changedLines(const QString& oldText, const QString& newText)
{
    const QStringList a = oldText.split(u'\n');
    const QStringList b = newText.split(u'\n');
    const Script script = shortestEdit(a, b);
    QList<Line> lines;
    for (const qsizetype i : script.removed)
        if (!text::holdsOnlyHorizontalSpace(a[i]))
            lines.append({a[i], false});
    for (const qsizetype j : script.inserted)
        if (!text::holdsOnlyHorizontalSpace(b[j]))
            lines.append({b[j], true});
    return lines;
}

} // namespace kestrin
