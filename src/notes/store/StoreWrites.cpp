// The store's writes to the notes library. An edit of a note's own text, an
// append and an undo are one request each: the host reads the note and writes
// it in one run, and the HTML it read as is kept for undo once the write
// landed. A write checked here first (an edit of HTML against the version it
// was made on, links made clickable) reads the note, backs up its HTML in the
// index, then writes (keeping the backup unless the write certainly didn't
// land). Then each re-indexes that note off the main thread, reloads and
// looks it up.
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

QCoro::Task<void> Store::writeInOneRequest(Note note, NotesBridge::Change change)
{
    QCoro::Task<NotesBridge::Written> writing = NotesBridge::write(note, std::move(change));
    const NotesBridge::Written written = co_await writing;
    // The HTML it read as before is what undo finds the kept version by. A
    // write found landed after a failure gives none: nothing to keep.
    if (written.before && db_) {
        std::shared_ptr<NotesDB> db = db_;
        auto keep = [db, id = note.id, html = *written.before] {
            std::lock_guard guard(db->lock);
            db->saveBackup(id, html);
        };
        QCoro::Task<void> keeping = Background::run(std::move(keep));
        co_await keeping;
    }
    QCoro::Task<Note> applying = applyWritten(written.note);
    co_await applying;
}

QCoro::Task<void> Store::replaceSource(Note note, QString text, QString revision)
{
    NotesBridge::Change change{NotesBridge::Change::Kind::source, {}, {}, std::move(text), std::move(revision)};
    QCoro::Task<void> writing = writeInOneRequest(std::move(note), std::move(change));
    co_await writing;
}

QCoro::Task<void> Store::append(QString text, Note note)
{
    const QString html = QStringLiteral("<div><br></div>") + NoteHTML::fromPlainText(text, false);
    NotesBridge::Change change{NotesBridge::Change::Kind::append, html, std::move(text)};
    QCoro::Task<void> writing = writeInOneRequest(std::move(note), std::move(change));
    co_await writing;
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
    // Named: GCC 12 miscompiles temporaries that live across a co_await.
    NotesBridge::Change change{NotesBridge::Change::Kind::undo, *backup};
    QCoro::Task<void> writing = writeInOneRequest(note, std::move(change));
    co_await writing;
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
