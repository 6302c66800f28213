// `kestrin append`: text added to the end of a note, the previous version
// kept as a backup the application can restore. Refused unless writing is
// allowed.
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

// Writing switched off was refused before the words were read (the
// dispatcher's gate); checked again here, where the write begins.
QCoro::Task<> appendCommand(CommandRequest request)
{
    requireWrite();
    const std::optional<QString> textOption = request.value(QStringLiteral("--text"));
    if (request.words.isEmpty())
        fail(QStringLiteral("which note? e.g. kestrin append p13494 --text \"\u2026\""));
    QString text;
    if (textOption)
        text = *textOption;
    else if (!standardInputIsTerminal())
        text = readStandardInput();

    const std::unique_ptr<NotesDB> db = openIndex(IndexUse::mayWrite);
    const Note note = resolveNote(request.words.first(), *db, policy());

    NoteWriter::Written written;
    try {
        QCoro::Task<NoteWriter::Written> appending = NoteWriter::append(*db, note, text);
        written = co_await appending;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    printLine(QStringLiteral("Added to \u201C") + terminalText(note.title)
              + QStringLiteral("\u201D. The previous version is kept in the app, so it can be restored there."));
    if (written.notIndexed)
        notice(QStringLiteral("kestrin: ") + NoteWriter::notIndexedWarning(*written.notIndexed));
}

} // namespace kestrin::cli
