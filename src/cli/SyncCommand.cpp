// `kestrin sync`: brings the shared index up to date with the notes library (the
// sample library in demo mode), creating the index when there is none.
#include "base/DataDir.h"
#include "base/Demo.h"
#include "text/Dates.h"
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
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <optional>

#include <unistd.h>

namespace kestrin::cli {

namespace {

// Why the index couldn't be opened or made, when its cause is known.
QString couldntOpen(const DBError& e)
{
    if (WriteFailure::causeOf(e) == WriteFailure::other)
        return QStringLiteral("couldn't open or create the index");
    return QStringLiteral("couldn't open or create the index: ") + WriteFailure::sentence(e);
}

// How long a sync trusts the last whole check of the index. Reading every
// page costs a no-change sync more than the rest of it together (most of
// the file is vectors), so it runs when a sync reads every note anyway (no
// token of a read: a first sync, one after a failed sync), when a program
// found the index damaged, and otherwise once a day. A damaged page a sync
// reads still ends it (IndexDamaged), and the sync then starts again on a
// new index.
constexpr qint64 kCheckEverySecs = 24 * 3600;
const QString kCheckedKey = QStringLiteral("index_checked");

bool checkDue(NotesDB& db)
{
    if (IndexRecovery::damageFound(db.path()) || db.isDamaged())
        return true;
    if (db.meta(QStringLiteral("notes_token")).value_or(QString()).isEmpty())
        return true;
    const std::optional<QString> checked = db.meta(kCheckedKey);
    const std::optional<QDateTime> at = checked ? text::parseISO8601(*checked) : std::nullopt;
    const qint64 age = at ? at->secsTo(QDateTime::currentDateTimeUtc()) : -1;
    return age < 0 || age > kCheckEverySecs;
}

// The damaged index set aside (kept, it may still hold backups) and a new
// one in its place.
std::unique_ptr<NotesDB> replaceDamaged(std::unique_ptr<NotesDB> db)
{
    const QString path = QDir(DataDir::url()).filePath(QStringLiteral("notes.sqlite"));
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
    } catch (const DBError& e) {
        fail(couldntOpen(e));
    } catch (const std::exception&) {
        fail(QStringLiteral("couldn't open or create the index"));
    }
}

// The index, rebuilt from nothing when the file is damaged.
std::unique_ptr<NotesDB> openForSync()
{
    std::unique_ptr<NotesDB> db;
    bool damaged = false;
    try {
        db = std::make_unique<NotesDB>();
        std::lock_guard guard(db->lock);
        if (checkDue(*db)) {
            damaged = !db->checkIntegrity();
            if (!damaged) {
                db->setMeta(kCheckedKey, text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
                IndexRecovery::clearDamageFound(db->path());
            }
        }
    } catch (const IndexDamaged&) {
        damaged = true;
    } catch (const IndexTooNew& e) {
        fail(e.message());
    } catch (const DBError& e) {
        fail(couldntOpen(e));
    } catch (const std::exception&) {
        fail(QStringLiteral("couldn't open or create the index"));
    }
    if (!damaged)
        return db;
    return replaceDamaged(std::move(db));
}

// A rebuild asked for (`--rebuild`, say for an index a newer Kestrin wrote)
// is made in a folder of its own beside the index, which is set aside (kept)
// only once the new one is whole: a rebuild that fails (a full disk, a notes
// folder that can't be read) leaves the index as it was.
class Rebuild {
public:
    Rebuild()
        : index_(QDir(DataDir::url()).filePath(QStringLiteral("notes.sqlite"))),
          staging_(QDir(DataDir::url()).filePath(QStringLiteral(".rebuild-") + QString::number(::getpid())))
    {
        remove();
    }

    bool needed() const { return QFileInfo::exists(index_); }

    std::unique_ptr<NotesDB> open()
    {
        try {
            return std::make_unique<NotesDB>(staging_);
        } catch (const DBError& e) {
            giveUp(QStringLiteral("couldn't build a new index: ") + WriteFailure::sentence(e));
        } catch (const std::exception& e) {
            giveUp(QString::fromUtf8(e.what()));
        }
    }

    // Puts the new index in the old one's place; says where the old one is kept.
    void finish()
    {
        QString keptAs;
        try {
            keptAs = IndexRecovery::setAside(index_, QDateTime::currentDateTimeUtc(), QStringLiteral("old"));
        } catch (const std::exception& e) {
            giveUp(QString::fromUtf8(e.what()));
        }
        const QString built = QDir(staging_).filePath(QStringLiteral("notes.sqlite"));
        if (!QFile::rename(built, index_)) {
            QFile::rename(keptAs, index_);
            giveUp(QStringLiteral("couldn't put the new index in place of %1").arg(QDir::toNativeSeparators(index_)));
        }
        remove();
        notice(
            QStringLiteral("The index is kept as %1; this one was built anew.").arg(QDir::toNativeSeparators(keptAs)));
    }

    [[noreturn]] void giveUp(const QString& message)
    {
        remove();
        fail(message);
    }

private:
    void remove() const { QDir(staging_).removeRecursively(); }

    QString index_;
    QString staging_;
};

} // namespace

QCoro::Task<> syncCommand(CommandRequest request)
{
    if (Demo::noSync() && !Demo::isOn())
        fail(QStringLiteral("syncing with your notes is off (--no-sync / KESTRIN_NO_SYNC)"));

    std::optional<Rebuild> rebuild;
    if (request.flag(QStringLiteral("--rebuild")))
        rebuild.emplace();
    if (rebuild && !rebuild->needed())
        rebuild.reset();
    std::unique_ptr<NotesDB> db = rebuild ? rebuild->open() : openForSync();

    const QString folder = NotesFolderSetting::configured();
    if (Demo::isOn())
        notice(QStringLiteral("Loading the demo library (your notes are not touched)\u2026"));
    else if (!folder.isEmpty())
        notice(QStringLiteral("Reading your notes in %1\u2026").arg(withTilde(folder)));
    else
        notice(QStringLiteral("Reading your notes\u2026 (through Kestrin's notes host; Linux shows no permission "
                              "prompt for it)"));
    Indexer::Result result;
    QString failure;
    try {
        const Indexer::Progress progress = [](int done, int total) { printProgress(done, total); };
        bool damaged = false;
        try {
            QCoro::Task<Indexer::Result> syncing = Indexer::sync(*db, progress);
            result = co_await syncing;
        } catch (const IndexDamaged&) {
            if (rebuild)
                throw;
            damaged = true;
        }
        // A page the sync read was damaged: the index is replaced and built
        // again, as a damaged index found at the start is (once).
        if (damaged) {
            db = replaceDamaged(std::move(db));
            QCoro::Task<Indexer::Result> syncing = Indexer::sync(*db, progress);
            result = co_await syncing;
        }
    } catch (const DBError& e) {
        // A write the index refused: its cause, not SQLite's words for it.
        if (WriteFailure::causeOf(e) == WriteFailure::other)
            failure = e.message();
        else
            failure = QStringLiteral("couldn't sync: ") + WriteFailure::sentence(e);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (rebuild) {
        db.reset();
        if (!failure.isEmpty())
            rebuild->giveUp(failure);
        rebuild->finish();
    }
    if (!failure.isEmpty())
        fail(failure);
    QString line = QStringLiteral("Synced %1 notes \u00B7 %2 new or changed \u00B7 %3 removed")
                       .arg(result.total)
                       .arg(result.updated)
                       .arg(result.removed);
    if (result.leftOut > 0)
        line += QStringLiteral(" \u00B7 %1 left out (kestrin doctor lists them)").arg(result.leftOut);
    printLine(line + u'.');
}

} // namespace kestrin::cli
