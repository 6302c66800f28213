#include "app/note/EditedSource.h"

#include "ask/LineDiff.h"

#include <QStringList>

#include <algorithm>

namespace kestrin::EditedSource {

namespace {

bool flattens(QChar c) { return c == QChar(0x00A0) || c == QChar(0x2028) || c == QChar(0x2029); }

// `mine` (an edited line) with `theirs` (the source's line it replaced)
// kept where the two agree once flattened: the common start and end.
QString keepEnds(const QString& theirs, const QString& mine)
{
    const QString flat = flattened(theirs);
    qsizetype start = 0;
    const qsizetype most = std::min(flat.size(), mine.size());
    while (start < most && flat[start] == mine[start])
        ++start;
    qsizetype end = 0;
    while (end < most - start && flat[flat.size() - 1 - end] == mine[mine.size() - 1 - end])
        ++end;
    return theirs.left(start) + mine.mid(start, mine.size() - start - end) + theirs.right(end);
}

} // namespace

QString flattened(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == QChar(0x00A0))
            c = QLatin1Char(' ');
        else if (c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char('\n');
    return out;
}

QString restore(const QString& source, const QString& edited)
{
    if (std::none_of(source.begin(), source.end(), flattens))
        return edited;
    if (flattened(source) == edited)
        return source;
    // Lines as the editor sees them: a separator inside a line of the file
    // is a line end there, so the file's lines are split the same way.
    QStringList theirs;
    QStringList theirsFlat;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= source.size(); ++i) {
        if (i < source.size() && source[i] != QLatin1Char('\n') && source[i] != QChar(0x2028)
            && source[i] != QChar(0x2029))
            continue;
        // The line keeps its own end, so a separator comes back as itself.
        theirs.append(source.mid(from, i - from + (i < source.size() ? 1 : 0)));
        from = i + 1;
    }
    for (const QString& line : theirs)
        theirsFlat.append(flattened(line));
    QStringList mine;
    from = 0;
    for (qsizetype i = 0; i <= edited.size(); ++i) {
        if (i < edited.size() && edited[i] != QLatin1Char('\n'))
            continue;
        mine.append(edited.mid(from, i - from + (i < edited.size() ? 1 : 0)));
        from = i + 1;
    }
    const LineDiff::Script script = LineDiff::shortestEdit(theirsFlat, mine);
    QString out;
    qsizetype a = 0, b = 0, r = 0, n = 0;
    while (b < mine.size()) {
        // A hunk: the source's removed lines, then the lines typed in their place.
        QStringList gone;
        while (r < script.removed.size() && script.removed[r] == a) {
            gone.append(theirs[a++]);
            ++r;
        }
        qsizetype paired = 0;
        while (n < script.inserted.size() && script.inserted[n] == b) {
            out += paired < gone.size() ? keepEnds(gone[paired], mine[b]) : mine[b];
            ++paired;
            ++b;
            ++n;
        }
        if (b < mine.size() && (n >= script.inserted.size() || script.inserted[n] != b)) {
            out += a < theirs.size() ? theirs[a] : mine[b];
            ++a;
            ++b;
        }
    }
    return out;
}

} // namespace kestrin::EditedSource
