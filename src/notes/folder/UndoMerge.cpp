// A three-way merge at the grain of lines (with their line ends), which is
// how a person reads both changes; any overlap or contact refuses.
#include "notes/folder/UndoMerge.h"

#include "notes/folder/TextDiff.h"

namespace kestrin::folder {

namespace {

struct Lines {
    QList<qsizetype> start; // one past the last: the text's size
    QList<QStringView> line;
};

Lines linesOf(const QString& s)
{
    Lines out;
    qsizetype at = 0;
    while (at < s.size()) {
        qsizetype e = at;
        while (e < s.size() && s[e] != QLatin1Char('\n') && s[e] != QLatin1Char('\r'))
            ++e;
        if (e < s.size())
            e += s[e] == QLatin1Char('\r') && e + 1 < s.size() && s[e + 1] == QLatin1Char('\n') ? 2 : 1;
        out.start.append(at);
        out.line.append(QStringView(s).mid(at, e - at));
        at = e;
    }
    out.start.append(s.size());
    return out;
}

} // namespace

std::optional<QList<Splice>> undoOnto(const QString& before, const QString& wrote, const QString& now)
{
    const Lines b = linesOf(before), w = linesOf(wrote), n = linesOf(now);
    const auto ours =
        diff(w.line.size(), b.line.size(), [&](qsizetype i, qsizetype j) { return w.line[i] == b.line[j]; });
    const auto theirs =
        diff(w.line.size(), n.line.size(), [&](qsizetype i, qsizetype j) { return w.line[i] == n.line[j]; });
    if (!ours || !theirs)
        return std::nullopt;
    QList<Splice> out;
    for (const DiffHunk& h : *ours) {
        qsizetype shift = 0;
        for (const DiffHunk& t : *theirs) {
            // Touching counts: two changes side by side may be one edit.
            if (t.aFrom <= h.aTo && h.aFrom <= t.aTo)
                return std::nullopt;
            if (t.aTo <= h.aFrom)
                shift += (t.bTo - t.bFrom) - (t.aTo - t.aFrom);
        }
        QString with;
        for (qsizetype k = h.bFrom; k < h.bTo; ++k)
            with += b.line[k];
        out.append({n.start[h.aFrom + shift], n.start[h.aTo + shift], with});
    }
    return out;
}

} // namespace kestrin::folder
