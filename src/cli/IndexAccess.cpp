// Opening the index, its age and the visible notes.
#include "cli/IndexAccess.h"

#include "text/Dates.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexRecovery.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/NotesDB.h"
#include "notes/index/WriteFailure.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <unistd.h>

namespace kestrin::cli {

bool indexExists()
{
    const QFileInfo file(indexPath());
    return file.exists() && (file.size() > 0 || file.isDir());
}

std::unique_ptr<NotesDB> openIndex(IndexUse use)
{
    if (!indexExists())
        fail(QStringLiteral("no index yet. Open Kestrin once (it indexes your notes on first launch), or run: kestrin "
                            "sync"));
    QString problem;
    try {
        auto db = std::make_unique<NotesDB>();
        // A command searches once: its vectors are read in one pass, never all held.
        {
            std::lock_guard guard(db->lock);
            db->setKeepsVectors(false);
            if (use == IndexUse::onlyReads)
                db->keepLogAtClose();
        }
        return db;
    } catch (const IndexDamaged& e) {
        fail(e.message());
    } catch (const IndexTooNew& e) {
        fail(e.message());
    } catch (const DBError& e) {
        problem = e.message();
        // A full disk, a busy index: its cause, not SQLite's words for it.
        if (WriteFailure::causeOf(e) == WriteFailure::diskFull || WriteFailure::causeOf(e) == WriteFailure::busy)
            fail(QStringLiteral("couldn't open the index: ") + WriteFailure::sentence(e));
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    // SQLite keeps its journal files beside the index, so a folder (or index)
    // the tool may not write can't be opened at all: say so rather than
    // SQLite's "attempt to write a readonly database".
    const QString folder = QFileInfo(indexPath()).path();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeIndex = QFile::encodeName(indexPath());
    if (::access(nativeFolder.constData(), W_OK) != 0 || ::access(nativeIndex.constData(), W_OK) != 0)
        problem = QStringLiteral("the data folder %1 is read-only, and the index can only be opened where it may "
                                 "write its journal beside it. Make the folder and notes.sqlite writable (chmod u+w), "
                                 "or point KESTRIN_DATA_DIR at a writable copy")
                      .arg(folder);
    fail(QStringLiteral("couldn't open the index: ") + problem);
}

QString indexAgeLine(const std::optional<QString>& lastSync, const QDateTime& now)
{
    const std::optional<QDateTime> synced = lastSync ? text::parseISO8601(*lastSync) : std::nullopt;
    if (!synced)
        return QStringLiteral("Index age unknown. Run `kestrin sync` to refresh.");
    const bool stale = synced->secsTo(now) > 86400;
    return QStringLiteral("Index synced ") + relativeDate(*synced, now)
           + (stale ? QStringLiteral("; run `kestrin sync` to refresh.") : QStringLiteral("."));
}

QString indexAgeLine(NotesDB& db)
{
    std::optional<QString> lastSync;
    {
        std::lock_guard guard(db.lock);
        lastSync = db.meta(QStringLiteral("last_sync"));
    }
    return indexAgeLine(lastSync, QDateTime::currentDateTimeUtc());
}

void failIfDamaged(NotesDB& db)
{
    if (db.isDamaged()) {
        IndexRecovery::markDamageFound(db.path());
        fail(IndexDamaged(db.path()).message());
    }
}

QList<Note> loadVisibleNotes(NotesDB& db)
{
    QList<Note> all;
    {
        std::lock_guard guard(db.lock);
        all = db.allNotes();
    }
    failIfDamaged(db);
    return policy().visibleNotes(all);
}

} // namespace kestrin::cli
