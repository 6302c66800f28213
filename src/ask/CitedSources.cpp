/*
 * Picks the notes an answer refers to by its bracketed numbers, and words the closing line of a
 * run. Both functions depend on their arguments alone.
 */
#include "ask/CitedSources.h"

#include "text/Regex.h"

#include <QSet>

namespace kestrin {

QList<std::pair<int, Note>> citedSources(const QString& text, const QList<Note>& sources)
{
    static const text::Regex citation(QStringLiteral("\\[(\\d+)\\]"));
    QSet<int> cited;
    for (const text::Regex::Match& m : citation.findAll(text)) {
        bool ok = false;
        const int n = m.group(1).toInt(&ok);
        // A number too large for an int fails to convert and is skipped.
        if (ok)
            cited.insert(n);
    }
    // Walking the sources fixes the order and drops numbers without a note: with five sources,
    // "[3] [1] [9] [3]" gives 1 and 3.
    QList<std::pair<int, Note>> pairs;
    for (int i = 0; i < sources.size(); ++i)
        if (cited.contains(i + 1))
            pairs.append({i + 1, sources[i]});
    if (pairs.isEmpty())
        for (int i = 0; i < std::min<qsizetype>(4, sources.size()); ++i)
            pairs.append({i + 1, sources[i]});
    return pairs;
}

QString summaryLine(int candidateCount, qsizetype notesRead, double elapsedSeconds)
{
    return QStringLiteral("Scanned %1 \u2192 read %2 \u00B7 ").arg(candidateCount).arg(notesRead)
           + QString::asprintf("%.1f", elapsedSeconds) + QLatin1Char('s');
}

} // namespace kestrin
