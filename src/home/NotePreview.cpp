// Preview text of note rows.
#include "home/NotePreview.h"

#include "text/Graphemes.h"
#include "notes/web/LinkEnricher.h"
#include "home/CleanNoteText.h"

#include <QStringList>

namespace kestrin {

QString notePreview(const Note& note)
{
    QString body = note.body;
    if (body.startsWith(note.title))
        body.remove(0, note.title.size());
    const QString cleaned = cleanNoteText(body);
    qsizetype letters = 0;
    for (const QChar c : cleaned)
        letters += c.isLetter() ? 1 : 0;
    QString cut = text::graphemePrefix(cleaned, 220);
    // A text longer than the preview says so: the cut falls between words
    // where one is near, and an ellipsis ends it (a view that fits the whole
    // preview would otherwise show a word broken off).
    if (cut.size() < cleaned.size()) {
        const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
        if (space >= cut.size() - 30 && space > 0)
            cut.truncate(space);
        while (!cut.isEmpty() && (cut.back().isSpace() || cut.back().isPunct()))
            cut.chop(1);
        cut += QChar(0x2026);
    }
    if (letters > 24)
        return cut;
    QStringList hosts;
    for (const QUrl& url : LinkEnricher::linkURLs(note.body, 4)) {
        QString host = url.host();
        if (host.isEmpty())
            continue;
        hosts.append(host.remove(QStringLiteral("www.")));
    }
    if (hosts.isEmpty())
        return cut;
    return QStringLiteral("Links: ") + hosts.join(QStringLiteral(", "));
}

} // namespace kestrin
