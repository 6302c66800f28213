// `kestrin create`: a new note in the notes library, indexed at once. Refused
// unless writing is allowed.
#include "notes/index/NotesDB.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/NoteText.h"
#include "cli/NoteWriter.h"
#include "cli/Options.h"
#include "cli/Resolve.h"
#include "cli/Tool.h"
#include "cli/WriteGate.h"

namespace kestrin::cli {

namespace {

// What the notes store calls the folder a note goes to when none is named.
const QLatin1String kTopFolderName("Notes");

} // namespace

// Writing switched off was refused before the words were read (the
// dispatcher's gate); checked again here, where the write begins.
QCoro::Task<> createCommand(CommandRequest request)
{
    requireWrite();
    const std::optional<QString> title = request.value(QStringLiteral("--title"));
    const std::optional<QString> folder = request.value(QStringLiteral("--folder"));
    const std::optional<QString> bodyOption = request.value(QStringLiteral("--body"));
    if (!title || title->isEmpty())
        fail(QStringLiteral("--title is required. e.g. kestrin create --title \"Idea\" --body \"\u2026\""));
    QString body;
    if (bodyOption)
        body = *bodyOption;
    else if (!standardInputIsTerminal())
        body = readStandardInput();

    const std::unique_ptr<NotesDB> db = openIndex(IndexUse::mayWrite);
    // No folder named: the folder called "Notes" exactly (not a "notes"
    // beside it), else the notes store's own top folder by an empty id: in a
    // notes folder it often holds no note yet and so isn't among the index's
    // folders. A hidden "Notes" is refused as a missing one.
    const QList<Note> notes = loadVisibleNotes(*db);
    const Lookup<FolderInfo> found = findFolder(folder.value_or(kTopFolderName), notes);
    QString targetId;
    if (found.found && (folder || found.found->name == kTopFolderName))
        targetId = found.found->id;
    else if (folder.value_or(kTopFolderName) != kTopFolderName || !policy().allows(kTopFolderName))
        fail(found.error);
    // Text that was given but holds nothing is refused as an addition is (an
    // empty pipe most often means the command before it failed); with a blank
    // title too, the note's own composition says what is missing.
    const bool bodyGiven = bodyOption || !standardInputIsTerminal();
    if (bodyGiven && NoteWriter::isBlank(body) && !NoteWriter::isBlank(*title))
        fail(QStringLiteral("Nothing to add."));

    NoteWriter::Written written;
    try {
        QCoro::Task<NoteWriter::Written> creating = NoteWriter::create(*db, *title, body, targetId);
        written = co_await creating;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    const Note& created = written.note;
    printLine(QStringLiteral("Created \u201C") + terminalText(created.title) + QStringLiteral("\u201D in ")
              + terminalText(created.folder) + QStringLiteral(". id: ") + shortID(created.id));
    if (written.notIndexed)
        notice(QStringLiteral("kestrin: ") + NoteWriter::notIndexedWarning(*written.notIndexed));
}

} // namespace kestrin::cli
