// The tool's two writes to the notes library, each followed at once by the index
// update, so the next command sees the change without a sync. The same steps
// as the application's notes store (back up before changing, write through
// the bridge, re-index the note), but the tool waits for the indexing itself.
#pragma once

#include "notes/Note.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestrin {
class NotesDB;
}

namespace kestrin::cli::NoteWriter {

// A write that landed: the note as the index now holds it or, when the index
// couldn't take it, as the notes store reported it, with the index's reason.
// The next sync brings the index up to date then.
struct Written {
    Note note;
    std::optional<QString> notIndexed;
};

// A new note in the folder: the trimmed title, a line break and the body (the
// body alone when the title is blank), the first line as its heading. Throws
// Error "Write something first." for blank text, and the bridge's errors.
QCoro::Task<Written> create(NotesDB& db, QString title, QString body, QString folderId);

// Adds the text at the end of the note after an empty line, keeping the
// note's previous HTML as a backup in the index. Throws Error "Nothing to
// add." for blank text (nothing is read or written then), a DBError when the
// backup can't be kept (nothing is written then), and the bridge's errors.
QCoro::Task<Written> append(NotesDB& db, Note note, QString text);

// The warning for a write that landed but isn't in the index yet.
QString notIndexedWarning(const QString& reason);

// True when the text holds nothing but spaces, tabs and line breaks.
bool isBlank(const QString& text);

} // namespace kestrin::cli::NoteWriter
