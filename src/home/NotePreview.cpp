// Preview text of note rows.
#include "home/NotePreview.h"

#include "text/Graphemes.h"
#include "text/Whitespace.h"
#include "notes/web/LinkEnricher.h"
#include "home/CleanNoteText.h"

#include <QStringList>

namespace kestrin {

namespace {

constexpr qsizetype kPreviewLength = 220; // characters

qsizetype letterCount(QStringView s)
{
    qsizetype letters = 0;
    for (const QChar c : s)
        letters += c.isLetter() ? 1 : 0;
    return letters;
}

// The cleaned text of a body, or of as much of its head as shows the same
// preview: a row needs 220 characters of a body that may run to kilobytes.
// Cleaning is local: an address ends at white space, and a marker or box
// cut off by the end of the head changes at most its last two words.
QString cleanedForPreview(QStringView body)
{
    constexpr qsizetype head = 512;
    qsizetype end = head;
    while (end < body.size() && !text::isExpressionSpace(body[end]))
        ++end;
    if (end >= body.size())
        return cleanNoteText(body.toString());
    QString cleaned = cleanNoteText(body.left(end).toString());
    for (int dropped = 0; dropped < 2; ++dropped)
        cleaned.truncate(std::max<qsizetype>(cleaned.lastIndexOf(u' '), 0));
    // Too little left to fill the preview past doubt: all of it, then.
    if (letterCount(cleaned) <= 24 || text::graphemeCount(cleaned) <= kPreviewLength)
        return cleanNoteText(body.toString());
    return cleaned;
}

} // namespace

QString notePreview(const Note& note)
{
    const QString whole = note.body;
    QStringView body = whole;
    if (body.startsWith(note.title))
        body = body.mid(note.title.size());
    const QString cleaned = cleanedForPreview(body);
    const qsizetype letters = letterCount(cleaned);
    QString cut = text::graphemePrefix(cleaned, kPreviewLength);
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
