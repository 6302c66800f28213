// The one way either program reads or changes a single note in Apple Notes:
// each operation runs the fixed single-note script through the scripting host
// (see Osascript.h) with one JSON argument, behind the program's NotesGate. In
// demo mode the demo library answers instead: no gate, no process.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace kestrin::NotesBridge {

// The single-note script (JavaScript for Automation). Its run handler reads
// one JSON request {op, id, folderId, html, title} from standard input (or
// its first argument) and prints its reply.
extern const QString script;

// A note's HTML and modification time as of a read; each empty when the reply
// lacks it.
struct Snapshot {
    QString html;
    QString modified; // ISO 8601, UTC, milliseconds, trailing Z
};

// The messages the failures of the scripting host are mapped to.
inline constexpr const char16_t* kAccessDenied =
    u"Notes access was denied. Linux has no switch for it: check that Kestrin's notes host may read its notes.";
inline constexpr const char16_t* kBusy =
    u"The notes store was busy and didn't accept the change (-10000). Nothing was lost: try again in a moment.";
// A write that failed in a way that may still have changed the note, when
// reading the note back failed too.
inline constexpr const char16_t* kMayHaveLanded =
    u"The notes store was busy, and it couldn't be checked whether the change was made. Look at the note "
    u"before trying again.";
inline constexpr const char16_t* kNoLongerExists =
    u"That note no longer exists in the notes store. Sync and try again.";
// A write that failed in another way, when looking for it failed too.
inline constexpr const char16_t* kMayHaveLandedAfterFailure =
    u"The notes store reported a failure, and it couldn't be checked whether the change was made. Look at the "
    u"note before trying again.";
inline constexpr const char16_t* kNotSelected =
    u"Notes opened, but couldn't select this note. It may have been moved or deleted, so try syncing.";

// A write that failed and may still have changed the note: whether it did
// couldn't be looked up. Every other failure of a write means it didn't land.
class UncertainWrite : public NotesError {
public:
    using NotesError::NotesError;
};

// The name Notes gives a note with this HTML: its first line with text,
// trimmed, or "New Note".
QString noteName(const QString& html);
// The same, of the note's plain text (NoteHTML::toPlainText).
QString noteNameOfText(const QString& plain);

// A new note in the folder. A create that failed is looked for (by its name,
// its text and the time it was sent) before it is sent again, and reported as
// made only when that note is found.
QCoro::Task<RawNote> create(QString folderId, QString html);
QCoro::Task<Snapshot> read(Note note);
// `before`, the note's HTML as last read, tells a failed append that landed
// from one that didn't when the note already ended with the same text.
QCoro::Task<RawNote> append(Note note, QString html, std::optional<QString> before = std::nullopt);
QCoro::Task<RawNote> set(Note note, QString html);
// Brings Notes forward with the note selected; fails when it couldn't be selected.
QCoro::Task<void> show(Note note);

// The inner steps, in the order they call each other.
// One operation through the demo switch and the gate; returns the reply bytes.
QCoro::Task<QByteArray> run(QJsonObject arguments, std::optional<QString> before = std::nullopt);
// One operation with its single retry after 1.5 s for transient failures
// (never for a create). After any failure of an append or set the note is
// read back: a change already there is a success, and one that may be there
// is never sent again.
QCoro::Task<QByteArray> osascript(QJsonObject arguments, std::optional<QString> before = std::nullopt);
// One process of the scripting host with the JSON (UTF-8) on its standard input.
QCoro::Task<QByteArray> launch(QByteArray json);
// Whether a failure is worth one more try: Notes busy or timed out.
bool isTransient(const std::exception& error);
// The message a failed run is reported with, from its standard error text.
QString failureMessage(const QString& standardError);

} // namespace kestrin::NotesBridge
