/*
 * Compares two texts line by line and lists the lines that went and the lines that came. The diff
 * yields line positions, which are then turned back into text, leaving out blank lines.
 */
#include "ask/LineDiff.h"

#include "text/Diff.h"
#include "text/Whitespace.h"

#include <QHash>

#include <optional>
#include <vector>

namespace kestrin {

LineDiff::Script LineDiff::shortestEdit(const QStringList& a, const QStringList& b)
{
    Script script;
    // Lines compared as numbers: equal lines get the same one.
    QHash<QString, int> ids;
    // Both lists must go through the same table, or equal lines would get different numbers. A new
    // line takes the table's size before its insertion, so numbers run 0, 1, 2.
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

    const std::optional<QList<text::DiffHunk>> hunks =
        text::diff(a.size(), b.size(), [&](qsizetype i, qsizetype j) { return na[size_t(i)] == nb[size_t(j)]; });
    Q_ASSERT(hunks); // no limit: always a script
    for (const text::DiffHunk& h : *hunks) {
        // Hunk ranges exclude their end, so a pure insertion has an empty range here.
        for (qsizetype i = h.aFrom; i < h.aTo; ++i)
            script.removed.append(i);
        for (qsizetype j = h.bFrom; j < h.bTo; ++j)
            script.inserted.append(j);
    }
    return script;
}

QList<LineDiff::Line> LineDiff::changedLines(const QString& oldText, const QString& newText)
{
    const QStringList a = oldText.split(u'\n');
    const QStringList b = newText.split(u'\n');
    const Script script = shortestEdit(a, b);
    // Removals all come before insertions: "a\nb" to "a\nc" gives b as removed, then c as
    // inserted.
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
