// `kestrin folders`: the visible folders with their note counts.
#include "notes/index/NotesDB.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/Json.h"
#include "cli/ListOutput.h"
#include "cli/Tool.h"

namespace kestrin::cli {

// Reads the visible notes through the index, reduces them to folder names with counts, and prints
// these as one JSON object or as one text line per folder.
void foldersCommand(const CommandRequest& request)
{
    const bool json = request.flag(QStringLiteral("--json"));
    // Declared outside the block because the index is closed before anything is printed.
    QList<FolderInfo> folders;
    {
        const std::unique_ptr<NotesDB> db = openIndex(IndexUse::onlyReads);
        folders = FolderInfo::list(loadVisibleNotes(*db));
    }
    if (json)
        printJSON(foldersJSON(folders));
    else
        for (const QString& line : foldersText(folders))
            printLine(line);
}

} // namespace kestrin::cli
