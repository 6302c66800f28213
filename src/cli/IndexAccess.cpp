// Opening the index, its age and the visible notes.
#include "cli/IndexAccess.h"

#include "cli/NoteText.h"
#include "cli/Tool.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "text/Dates.h"

#include <QFileInfo>

#include <mutex>

namespace kestrin::cli {

std::unique_ptr<NotesDB> openIndex()
{
    if (!QFileInfo::exists(indexPath()))
        fail(QStringLiteral("no index yet. Open Kestrin once (it indexes your notes on first launch), or run: kestrin "
                            "sync"));
    QString problem;
    try {
        auto db = std::make_unique<NotesDB>();
        // A command searches once: its vectors are read in one pass, never all held.
        db->setKeepsVectors(false);
        return db;
    } catch (const DBError& e) {
        problem = e.message();
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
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

QList<Note> loadVisibleNotes(NotesDB& db)
{
    QList<Note> all;
    {
        std::lock_guard guard(db.lock);
        all = db.allNotes();
    }
    return policy().visibleNotes(all);
}

} // namespace kestrin::cli
