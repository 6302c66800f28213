// Creating and appending through the bridge, with the index kept current.
#include "cli/NoteWriter.h"

#include "base/Background.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/DBError.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/WriteFailure.h"
#include "notes/store/Store.h"

#include <QElapsedTimer>

#include <exception>
#include <mutex>
#include <optional>

namespace kestrin::cli::NoteWriter {

namespace {

bool isSpaceOrBreak(QChar c)
{
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
    }
}

// The note as the notes store reported it, for a write the index missed.
Note reported(const RawNote& raw)
{
    Note n;
    n.id = raw.id;
    n.title = raw.title;
    n.body = raw.body;
    n.folder = raw.folder;
    n.folderId = raw.folderId.value_or(QString());
    n.created = Indexer::parseDate(raw.created);
    n.modified = Indexer::parseDate(raw.modified);
    return n;
}

// Indexes the note as the bridge reported it and answers it as the index now
// holds it. The write has landed by now: an index that can't take it (locked
// by the other program, say) doesn't undo that, so its failure comes back as
// a reason, not an error.
QCoro::Task<Written> indexWritten(NotesDB& db, RawNote raw)
{
    auto work = [&db, raw]() -> Written {
        try {
            Indexer::indexNote(raw, db);
        } catch (const DBError& e) {
            return {reported(raw), WriteFailure::reason(e)};
        } catch (const std::exception& e) {
            return {reported(raw), QString::fromUtf8(e.what())};
        }
        QList<Note> indexed;
        {
            std::lock_guard guard(db.lock);
            indexed = db.notesByID({raw.id});
        }
        if (!indexed.isEmpty())
            return {indexed.first(), std::nullopt};
        return {reported(raw), QStringLiteral("the note isn't in the index yet")};
    };
    QCoro::Task<Written> indexed = Background::run(std::move(work));
    Written written = co_await indexed;
    co_return written;
}

} // namespace

bool isBlank(const QString& text)
{
    for (const QChar c : text)
        if (!isSpaceOrBreak(c))
            return false;
    return true;
}

QString notIndexedWarning(const QString& reason)
{
    return QStringLiteral("warning: the change was made, but the index couldn't be updated (") + reason
           + QStringLiteral("). It will catch up at the next sync: kestrin sync");
}

QCoro::Task<Written> create(NotesDB& db, QString title, QString body, QString folderId)
{
    const Store::NewNote made = Store::composeNewNote(title, body);
    QCoro::Task<RawNote> created = NotesBridge::create(folderId, NoteHTML::fromPlainText(made.text, true), made.text);
    const RawNote raw = co_await created;
    QCoro::Task<Written> indexed = indexWritten(db, raw);
    Written written = co_await indexed;
    co_return written;
}

QCoro::Task<Written> append(NotesDB& db, Note note, QString text)
{
    if (isBlank(text))
        throw Error(QStringLiteral("Nothing to add."));

    QCoro::Task<NotesBridge::Snapshot> reading = NotesBridge::read(note);
    const NotesBridge::Snapshot current = co_await reading;

    // The backup is what the application offers to restore, and what the
    // success message promises: without it, nothing is written.
    struct BackedUp {
        std::optional<qint64> row;
        std::optional<DBError> failure;
        qint64 waitedMs = 0;
    };
    auto backUp = [&db, id = note.id, html = current.html] {
        QElapsedTimer waited;
        waited.start();
        std::lock_guard guard(db.lock);
        BackedUp b;
        b.row = db.addBackup(id, html, b.failure);
        b.waitedMs = waited.elapsed();
        return b;
    };
    QCoro::Task<BackedUp> backingUp = Background::run(std::move(backUp));
    const BackedUp backedUp = co_await backingUp;
    const std::optional<qint64> backup = backedUp.row;
    if (!backup) {
        const DBError failure = backedUp.failure.value_or(DBError(QString()));
        const QString fix = WriteFailure::remedy(WriteFailure::causeOf(failure));
        throw DBError(QStringLiteral("couldn't keep the previous version in the index: ")
                          + WriteFailure::reason(failure, backedUp.waitedMs) + QStringLiteral(". Nothing was changed.")
                          + (fix.isEmpty() ? QString() : QLatin1Char(' ') + fix),
                      failure.sqliteCode());
    }

    const QString html = QStringLiteral("<div><br></div>") + NoteHTML::fromPlainText(text, false);
    std::optional<RawNote> appended;
    std::exception_ptr failed;
    // An append that certainly didn't land takes its backup with it: the
    // newest backup is always a version the note really had.
    bool keep = true;
    try {
        QCoro::Task<RawNote> appending = NotesBridge::append(note, html, text);
        appended = co_await appending;
    } catch (const NotesBridge::UncertainWrite&) {
        failed = std::current_exception();
    } catch (...) {
        failed = std::current_exception();
        keep = false;
    }
    auto settle = [&db, id = note.id, row = *backup, keep] {
        std::lock_guard guard(db.lock);
        if (keep)
            db.trimBackups(id);
        else
            db.dropBackup(row);
    };
    QCoro::Task<> settling = Background::run(std::move(settle));
    co_await settling;
    if (failed)
        std::rethrow_exception(failed);
    const RawNote raw = *appended;
    QCoro::Task<Written> indexed = indexWritten(db, raw);
    Written after = co_await indexed;
    co_return after;
}

} // namespace kestrin::cli::NoteWriter
