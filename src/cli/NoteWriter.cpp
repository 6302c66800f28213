// Creating and appending through the bridge, with the index kept current.
#include "cli/NoteWriter.h"

#include "notes/Background.h"
#include "notes/index/DBError.h"
#include "notes/index/Indexer.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"

#include <mutex>

namespace kestrin::cli::NoteWriter {

namespace {

bool isSpaceOrBreak(QChar c)
{
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
    }
}

// Indexes the note as the bridge reported it and answers it as the index now
// holds it.
QCoro::Task<Note> indexWritten(NotesDB& db, RawNote raw)
{
    auto work = [&db, raw] {
        Indexer::indexNote(raw, db);
        QList<Note> all;
        {
            std::lock_guard guard(db.lock);
            all = db.allNotes();
        }
        for (const Note& n : all)
            if (n.id == raw.id)
                return n;
        throw DBError(QStringLiteral("Saved, but the note isn't in the index yet. Run: kestrin sync"));
    };
    QCoro::Task<Note> indexed = Background::run(std::move(work));
    Note note = co_await indexed;
    co_return note;
}

} // namespace

bool isBlank(const QString& text)
{
    for (const QChar c : text)
        if (!isSpaceOrBreak(c))
            return false;
    return true;
}

QCoro::Task<Note> create(NotesDB& db, QString title, QString body, QString folderId)
{
    const Store::NewNote made = Store::composeNewNote(title, body);
    QCoro::Task<RawNote> created =
        NotesBridge::create(folderId, NoteHTML::fromPlainText(made.text, true), made.firstLine);
    const RawNote raw = co_await created;
    QCoro::Task<Note> indexed = indexWritten(db, raw);
    Note note = co_await indexed;
    co_return note;
}

QCoro::Task<Note> append(NotesDB& db, Note note, QString text)
{
    if (isBlank(text))
        throw DBError(QStringLiteral("Nothing to add."));

    QCoro::Task<NotesBridge::Snapshot> reading = NotesBridge::read(note);
    const NotesBridge::Snapshot current = co_await reading;

    // The backup is what the application offers to restore; losing it must
    // not stop the append.
    auto backUp = [&db, id = note.id, html = current.html] {
        try {
            std::lock_guard guard(db.lock);
            db.saveBackup(id, html);
        } catch (const std::exception&) {
        }
    };
    QCoro::Task<> backedUp = Background::run(std::move(backUp));
    co_await backedUp;

    const QString html = QStringLiteral("<div><br></div>") + NoteHTML::fromPlainText(text, false);
    QCoro::Task<RawNote> appending = NotesBridge::append(note, html);
    const RawNote raw = co_await appending;
    QCoro::Task<Note> indexed = indexWritten(db, raw);
    Note after = co_await indexed;
    co_return after;
}

} // namespace kestrin::cli::NoteWriter
