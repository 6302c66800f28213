// The Home cards' rows.
#include "home/HomeRows.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "home/NotePreview.h"

namespace kestrin::HomeRows {

// Copies the fields the Home cards show out of notes and connections into plain rows. The caller
// works out the secret flag beforehand; when it is set, notePreview() is not called and no body
// text reaches the row, though the title and the folder or date text are filled in all the same.
NoteRow noteRow(const Note& note, const QDateTime& now, bool secret)
{
    NoteRow row;
    row.id = note.id;
    row.title = note.title;
    row.locked = secret;
    if (!row.locked)
        row.preview = notePreview(note);
    row.folderLine = note.folder + QStringLiteral(" · ") + text::relativeDate(note.modified, now);
    return row;
}

// Only the older note's preview can reach the row, and secret guards that preview alone; the
// recent note gives just its id and title.
ConnectionRow connectionRow(const Discovery::Connection& connection, bool secret)
{
    ConnectionRow row;
    row.recentId = connection.recent.id;
    row.recentTitle = connection.recent.title;
    row.olderId = connection.older.id;
    row.olderTitle = connection.older.title;
    row.olderDate = text::formatSkeleton(connection.older.modified, QStringLiteral("MMMy"));
    row.locked = secret;
    if (!row.locked)
        row.preview = notePreview(connection.older);
    return row;
}

OnThisDayRow onThisDayRow(const Note& note, bool secret)
{
    OnThisDayRow row;
    row.id = note.id;
    row.year = text::formatSkeleton(note.created, QStringLiteral("y"));
    row.title = note.title;
    // The hint follows the Home rule for text: none of a note with a secret.
    row.hint = secret ? QStringLiteral("Has passwords or keys") : text::graphemePrefix(notePreview(note), 120);
    return row;
}

} // namespace kestrin::HomeRows
