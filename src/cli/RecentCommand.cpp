// `kestrin recent`: the most recently edited visible notes, optionally of one folder.
#include "notes/index/NotesDB.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/ListOutput.h"
#include "cli/NoteText.h"
#include "cli/RecentNotes.h"
#include "cli/Resolve.h"
#include "cli/Tool.h"

namespace kestrin::cli {

// Loads the visible notes, picks the newest through recentNotes and prints them as JSON or lines.
// The limit is checked before the index is opened, so a bad number stops the command early.
void recentCommand(const CommandRequest& request)
{
    const bool json = request.flag(QStringLiteral("--json"));
    const std::int64_t limit = request.count(QStringLiteral("--limit"));
    const std::optional<QString> folder = request.value(QStringLiteral("--folder"));

    QList<Note> notes;
    {
        // The block closes the index as soon as the notes are in memory.
        const std::unique_ptr<NotesDB> db = openIndex(IndexUse::onlyReads);
        notes = loadVisibleNotes(*db);
    }
    // Gets the full list, before any filtering; the selection below still compares the name as
    // typed.
    if (folder)
        resolveFolder(*folder, notes);
    QList<Note> recent = recentNotes(notes, folder, limit);
    for (Note& n : recent)
        n.title = shownTitle(n.title);

    if (json)
        printJSON(recentJSON(recent));
    else
        for (const QString& line : recentText(recent, QDateTime::currentDateTimeUtc()))
            printLine(line);
}

} // namespace kestrin::cli
