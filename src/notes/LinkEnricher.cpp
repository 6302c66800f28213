// The link enricher: finding the distinct links of a note.
#include "notes/LinkEnricher.h"

#include "notes/LinkFinder.h"

#include <QSet>

namespace kestrin::LinkEnricher {

QList<QUrl> linkURLs(const QString& text, int limit)
{
    QList<QUrl> out;
    if (limit <= 0)
        return out;
    QSet<QString> seen;
    for (const LinkFinder::Match& m : LinkFinder::find(text)) {
        QString key = LinkFinder::absoluteString(m.url).toLower();
        qsizetype b = 0, e = key.size();
        while (b < e && key[b] == QLatin1Char('/'))
            ++b;
        while (e > b && key[e - 1] == QLatin1Char('/'))
            --e;
        key = key.mid(b, e - b);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(m.url);
        // Checked after appending, which is why a limit of zero must return early.
        if (out.size() >= limit)
            break;
    }
    return out;
}

} // namespace kestrin::LinkEnricher
