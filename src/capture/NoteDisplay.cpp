/*
 * Turns a note into the text, the info line and the hover text of its view, working only from the
 * values passed in, so the caller chooses the "now" that relative dates count from.
 */
#include "capture/NoteDisplay.h"

#include "text/Dates.h"
#include "text/Whitespace.h"

#include <QStringList>

namespace kestrin::NoteDisplay {

QString displayText(const QString& title, const QString& body)
{
    // A split gives at least one line even for an empty body, so front() is valid here.
    QStringList lines = body.split(QLatin1Char('\n'));
    if (text::trimHorizontal(lines.front()) != text::trimHorizontal(title))
        return body;
    lines.removeFirst();
    // Title "Plan" with the body lines "Plan ", "", "  ", "Buy milk" leaves "Buy milk". A body of
    // nothing but title and blank lines gives an empty text.
    while (!lines.isEmpty() && text::trimHorizontal(lines.front()).isEmpty())
        lines.removeFirst();
    return lines.join(QLatin1Char('\n'));
}

QString infoLine(const Note& note, const QDateTime& now)
{
    QString when = text::relativeDate(note.modified, now);
    if (!when.isEmpty())
        when[0] = when[0].toUpper();
    return note.folder + QStringLiteral(" \u00B7 ") + when;
}

QString infoHelp(const Note& note)
{
    const auto stamp = [](const QDateTime& d) {
        return text::formatDate(d, text::DateStyle::Long, text::DateStyle::Short);
    };
    return QStringLiteral("Created ") + stamp(note.created) + QStringLiteral(" \u00B7 edited ") + stamp(note.modified);
}

} // namespace kestrin::NoteDisplay
