// The store's writes to the notes library. Every one follows the same path: read the
// note, check it, back up its HTML in the index, write through the bridge
// (keeping the backup unless the write certainly didn't land), re-index that
// note off the main thread, reload, look it up.
#include "base/Background.h"
#include "base/Error.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/DBError.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/WriteFailure.h"
#include "notes/store/Store.h"

#include <exception>
#include <mutex>

namespace kestrin {

Store::WriteError::WriteError(Kind kind) : Error(messageFor(kind)), kind_(kind) {}

QString Store::WriteError::messageFor(Kind kind)
{
    switch (kind) {
    case notEditable:
        return QStringLiteral("This note has formatting, images or nested lists that would be lost if edited here. "
                              "Use “Add to note”, or open it in the notes store.");
    case conflict:
        return QStringLiteral("This note changed in the notes store after you opened it. Nothing was overwritten. "
                              "Close the editor and reopen it to get the latest version.");
    case hasAttachments:
        return QStringLiteral("This note contains images, tables or other attachments. Rewriting it from here "
                              "could lose them, so open it in the notes store instead.");
    case nothingToDo: return QStringLiteral("Every link in this note is already clickable.");
    }
    return {};
}

QCoro::Task<std::optional<qint64>> Store::backUp(QString noteId, QString html)
{
    if (!db_)
        co_return std::nullopt;
    std::shared_ptr<NotesDB> db = db_;
    auto work = [db, noteId, html] {
        std::lock_guard guard(db->lock);
        return db->addBackup(noteId, html);
    };
    co_return co_await Background::run(std::move(work));
}

QCoro::Task<void> Store::settleBackup(QString noteId, std::optional<qint64> backup, bool keep)
{
    if (!db_ || !backup)
        co_return;
    std::shared_ptr<NotesDB> db = db_;
    auto work = [db, noteId, id = *backup, keep] {
        std::lock_guard guard(db->lock);
        if (keep)
            db->trimBackups(noteId);
        else
            db->dropBackup(id);
    };
    co_await Background::run(std::move(work));
}

QCoro::Task<RawNote> Store::backedUp(Note note, QString previousHTML, std::function<QCoro::Task<RawNote>()> write)
{
    const std::optional<qint64> backup = co_await backUp(note.id, previousHTML);
    std::optional<RawNote> raw;
    std::exception_ptr failed;
    // A write that may have landed keeps its backup; one that certainly
    // didn't drops it, or the next undo would "restore" the current text.
    bool keep = true;
    try {
        QCoro::Task<RawNote> writing = write();
        raw = co_await writing;
    } catch (const NotesBridge::UncertainWrite&) {
        failed = std::current_exception();
    } catch (...) {
        failed = std::current_exception();
        keep = false;
    }
    co_await settleBackup(note.id, backup, keep);
    if (failed)
        std::rethrow_exception(failed);
    co_return *raw;
}

QCoro::Task<RawNote> Store::writeBackedUp(Note note, QString previousHTML, QString html, bool append, QString typed)
{
    auto write = [note, html, append, typed]() -> QCoro::Task<RawNote> {
        return append ? NotesBridge::append(note, html, typed) : NotesBridge::set(note, html);
    };
    co_return co_await backedUp(note, previousHTML, std::move(write));
}

QCoro::Task<void> Store::replaceBody(Note note, QString text, QString baseHTML, QString baseModified)
{
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    if (snap.modified != baseModified || snap.html != baseHTML)
        throw WriteError(WriteError::conflict);
    const RawNote raw = co_await writeBackedUp(note, snap.html, NoteHTML::fromPlainText(text, true), false);
    co_await applyWritten(raw);
}

QCoro::Task<void> Store::replaceSource(Note note, QString text, QString revision)
{
    // The HTML it reads as now is what undo finds the kept version by.
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    auto write = [note, text, revision]() -> QCoro::Task<RawNote> {
        return NotesBridge::setSource(note, text, revision);
    };
    const RawNote raw = co_await backedUp(note, snap.html, std::move(write));
    co_await applyWritten(raw);
}

QCoro::Task<void> Store::append(QString text, Note note)
{
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    const QString html = QStringLiteral("<div><br></div>") + NoteHTML::fromPlainText(text, false);
    const RawNote raw = co_await writeBackedUp(note, snap.html, html, true, text);
    co_await applyWritten(raw);
}

Store::NewNote Store::composeNewNote(const QString& title, const QString& body)
{
    const QString t = title.trimmed();
    const QString text = t.isEmpty() ? body : t + QLatin1Char('\n') + body;
    // The heading the note will have: its first line with text, trimmed. A
    // scan, not a split: the text may be megabytes.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (const QStringView heading = QStringView(text).mid(start, end - start).trimmed(); !heading.isEmpty())
            return {text, heading.toString()};
        start = end + 1;
    }
    // No line with text: only white space.
    throw Error(QStringLiteral("Write something first."));
}

QCoro::Task<Note> Store::create(QString title, QString body, QString folderId)
{
    const NewNote made = composeNewNote(title, body);
    const RawNote raw = co_await NotesBridge::create(folderId, NoteHTML::fromPlainText(made.text, true), made.text);
    co_return co_await applyWritten(raw);
}

QCoro::Task<void> Store::restoreBackup(Note note)
{
    // Nothing restored is no success: the person would take the note they
    // see for the earlier version.
    const Error nothingToRestore(QStringLiteral("There's no earlier version of this note to restore."));
    if (!db_)
        throw nothingToRestore;
    std::shared_ptr<NotesDB> db = db_;
    auto read = [db, id = note.id] {
        std::lock_guard guard(db->lock);
        return db->latestBackup(id);
    };
    const std::optional<QString> backup = co_await Background::run(std::move(read));
    if (!backup)
        throw nothingToRestore;
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    auto write = [note, html = *backup]() -> QCoro::Task<RawNote> { return NotesBridge::undo(note, html); };
    const RawNote raw = co_await backedUp(note, snap.html, std::move(write));
    co_await applyWritten(raw);
}

QCoro::Task<int> Store::makeLinksClickable(Note note, std::optional<QString> revision)
{
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    if (snap.source) {
        // The file's own addresses. A file changed since `revision` is
        // refused by the host, so the count read now is the one written.
        const QString rev = revision.value_or(snap.source->revision);
        if (rev == snap.source->revision && snap.source->links <= 0)
            throw WriteError(WriteError::nothingToDo);
        const int links = snap.source->links;
        auto write = [note, rev]() -> QCoro::Task<RawNote> { return NotesBridge::linkifySource(note, rev); };
        const RawNote raw = co_await backedUp(note, snap.html, std::move(write));
        co_await applyWritten(raw);
        co_return links;
    }
    const std::optional<NoteHTML::Linkified> linked = NoteHTML::linkify(snap.html);
    if (!linked)
        throw WriteError(WriteError::hasAttachments);
    if (linked->links <= 0)
        throw WriteError(WriteError::nothingToDo);
    const RawNote raw = co_await writeBackedUp(note, snap.html, linked->html, false);
    co_await applyWritten(raw);
    co_return linked->links;
}

QCoro::Task<Note> Store::applyWritten(RawNote raw)
{
    if (db_) {
        std::shared_ptr<NotesDB> db = db_;
        auto work = [db, raw] { Indexer::indexNote(raw, *db); };
        try {
            co_await Background::run(std::move(work));
        } catch (const DBError& e) {
            // The change is made; what kept the index from taking it is said
            // in the words the tool uses.
            if (WriteFailure::causeOf(e) == WriteFailure::other)
                throw;
            throw DBError(QStringLiteral("The change was saved, but the index couldn't take it: ")
                              + WriteFailure::sentence(e),
                          e.sqliteCode());
        }
    }
    reload();
    if (const auto n = note(raw.id))
        co_return *n;
    throw Error(QStringLiteral("Saved, but the note isn't visible yet. Try syncing."));
}

bool Store::hasBackup(const QString& id) const
{
    if (!db_)
        return false;
    std::lock_guard guard(db_->lock);
    return db_->latestBackup(id).has_value();
}

} // namespace kestrin
