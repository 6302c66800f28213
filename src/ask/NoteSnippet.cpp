/*
 * Makes a short preview from a note's body, cutting by graphemes so that no combined character is
 * split; an empty title removes nothing.
 */
#include "ask/NoteSnippet.h"

#include "text/Graphemes.h"

#include <QStringList>

namespace kestrin {

QString noteSnippet(const Note& note, int limit)
{
    QString rest = note.body;
    if (!note.title.isEmpty() && rest.startsWith(note.title))
        rest.remove(0, note.title.size());
    const QStringList words = rest.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return text::graphemePrefix(words.join(QLatin1Char(' ')), limit);
}

} // namespace kestrin
