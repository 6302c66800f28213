// `kestrin sync`: brings the shared index up to date with Apple Notes (the
// sample library in demo mode), creating the index when there is none.
#include "cli/Commands.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"
#include "notes/Demo.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"

#include <memory>

namespace kestrin::cli {

QCoro::Task<> syncCommand()
{
    if (Demo::noSync() && !Demo::isOn())
        fail(QStringLiteral("syncing with your notes is off (--no-sync / KESTRIN_NO_SYNC)"));

    std::unique_ptr<NotesDB> db;
    try {
        db = std::make_unique<NotesDB>();
    } catch (const std::exception&) {
        fail(QStringLiteral("couldn't open or create the index"));
    }

    notice(Demo::isOn() ? QStringLiteral("Loading the demo library (your notes are not touched)\u2026")
                        : QStringLiteral("Reading your notes\u2026 (through Kestrin's notes host; Linux shows no "
                                         "permission prompt for it)"));
    Indexer::Result result;
    try {
        const Indexer::Progress progress = [](int done, int total) { printProgress(done, total); };
        QCoro::Task<Indexer::Result> syncing = Indexer::sync(*db, progress);
        result = co_await syncing;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    printLine(QStringLiteral("Synced %1 notes \u00B7 %2 new or changed \u00B7 %3 removed.")
                  .arg(result.total)
                  .arg(result.updated)
                  .arg(result.removed));
}

} // namespace kestrin::cli
