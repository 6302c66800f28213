// `kestrin sync`: brings the shared index up to date with Apple Notes (the
// sample library in demo mode), creating the index when there is none.
#include "base/DataDir.h"
#include "base/Demo.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexRecovery.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/WriteFailure.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace kestrin::cli {

namespace {

// The index, rebuilt from nothing when the file is damaged or a rebuild was
// asked for (`--rebuild`, say for an index a newer Kestrin wrote): the old
// file is set aside (kept, it may still hold backups) and a new one takes
// its place.
std::unique_ptr<NotesDB> openForSync(bool rebuild)
{
    const QString path = QDir(DataDir::url()).filePath(QStringLiteral("notes.sqlite"));
    if (rebuild && QFileInfo::exists(path)) {
        QString keptAs;
        try {
            keptAs = IndexRecovery::setAside(path, QDateTime::currentDateTimeUtc(), QStringLiteral("old"));
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        }
        notice(QStringLiteral("The index is kept as %1; building a new one.").arg(QDir::toNativeSeparators(keptAs)));
    }
    std::unique_ptr<NotesDB> db;
    bool damaged = false;
    try {
        db = std::make_unique<NotesDB>();
        // Reads every page, once per sync: a damaged page would otherwise make
        // the sync see fewer notes than the index holds.
        std::lock_guard guard(db->lock);
        damaged = !db->checkIntegrity();
    } catch (const IndexDamaged&) {
        damaged = true;
    } catch (const IndexTooNew& e) {
        fail(e.message());
    } catch (const std::exception&) {
        fail(QStringLiteral("couldn't open or create the index"));
    }
    if (!damaged)
        return db;
    db.reset();
    QString keptAs;
    try {
        keptAs = IndexRecovery::setAside(path);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    notice(QStringLiteral("The index was damaged. It is kept as %1; building a new one.")
               .arg(QDir::toNativeSeparators(keptAs)));
    try {
        return std::make_unique<NotesDB>();
    } catch (const std::exception&) {
        fail(QStringLiteral("couldn't open or create the index"));
    }
}

} // namespace

QCoro::Task<> syncCommand(CommandRequest request)
{
    if (Demo::noSync() && !Demo::isOn())
        fail(QStringLiteral("syncing with your notes is off (--no-sync / KESTRIN_NO_SYNC)"));

    const std::unique_ptr<NotesDB> db = openForSync(request.flag(QStringLiteral("--rebuild")));

    const QString folder = NotesFolderSetting::configured();
    if (Demo::isOn())
        notice(QStringLiteral("Loading the demo library (your notes are not touched)\u2026"));
    else if (!folder.isEmpty())
        notice(QStringLiteral("Reading your notes in %1\u2026").arg(withTilde(folder)));
    else
        notice(QStringLiteral("Reading your notes\u2026 (through Kestrin's notes host; Linux shows no permission "
                              "prompt for it)"));
    Indexer::Result result;
    try {
        const Indexer::Progress progress = [](int done, int total) { printProgress(done, total); };
        QCoro::Task<Indexer::Result> syncing = Indexer::sync(*db, progress);
        result = co_await syncing;
    } catch (const DBError& e) {
        // A write the index refused: its cause, not SQLite's words for it.
        if (WriteFailure::causeOf(e.sqliteCode()) == WriteFailure::other)
            fail(e.message());
        fail(QStringLiteral("couldn't sync: ") + WriteFailure::sentence(e));
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
    printLine(QStringLiteral("Synced %1 notes \u00B7 %2 new or changed \u00B7 %3 removed.")
                  .arg(result.total)
                  .arg(result.updated)
                  .arg(result.removed));
}

} // namespace kestrin::cli
