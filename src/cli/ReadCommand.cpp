// `kestrin read`: one note's whole text, by id or title.
#include "notes/index/NotesDB.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/NoteText.h"
#include "cli/ReadOutput.h"
#include "cli/Resolve.h"
#include "cli/Tool.h"

namespace kestrin::cli {

void readCommand(const CommandRequest& request)
{
    const bool json = request.flag(QStringLiteral("--json"));
    const std::int64_t limit = request.integer(QStringLiteral("--max-chars"));
    if (request.words.isEmpty())
        fail(QStringLiteral("which note? e.g. kestrin read p13494 (ids come from search)"));

    // The index stays open until the process ends, right after the note is
    // printed: a reader's close folds nothing back (IndexUse::onlyReads) and
    // so does only what the end of the process does anyway, at a cost near
    // that of the lookup itself.
    NotesDB& db = *openIndex(IndexUse::onlyReads).release();
    Note note = resolveNote(request.words.first(), db, policy());
    // The text form prints the title above the body: its first line, when it
    // is the title, isn't printed twice. JSON keeps the text whole.
    const QString shown = shownText(json ? QString(note.body) : bodyAfterTitle(note.body, note.title), note.title);
    note.title = shownTitle(note.title);
    const ReadReport report = readReport(note, shown, limit);

    if (json)
        printJSON(readJSON(report));
    else
        for (const QString& line : readText(report, QDateTime::currentDateTimeUtc()))
            printLine(line);
}

} // namespace kestrin::cli
