// The one way either program reads or changes a single note: each operation
// is one request to the notes host (see NotesHost.h), behind the program's
// NotesGate. In demo mode the demo library answers instead: no gate, no
// process.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/NoteSnapshot.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace kestrin::NotesBridge {

using Source = NoteSource;
using Snapshot = NoteSnapshot;

// The messages the notes host's failures are mapped to.
inline constexpr const char16_t* kAccessDenied =
    u"Notes access was denied. Linux has no switch for it: check that Kestrin's notes host may read its notes.";
inline constexpr const char16_t* kBusy =
    u"The notes store was busy and didn't accept the change. Nothing was lost: try again in a moment.";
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

// A write that failed and may still have changed the note: whether it did
// couldn't be looked up. Every other failure of a write means it didn't land.
class UncertainWrite : public NotesError {
public:
    using NotesError::NotesError;
};

// A new note in the folder. After a create that failed the host is asked
// whether it landed before it is sent again, and it is reported as made only
// when the host names the note it made.
// `typed`, when given, is the text as it was typed: a host that keeps notes
// as Markdown writes it as it stands, where the HTML would lose its
// indentation and list markers.
QCoro::Task<RawNote> create(QString folderId, QString html, QString typed = {});
QCoro::Task<Snapshot> read(Note note);
QCoro::Task<RawNote> append(Note note, QString html, QString typed = {});
QCoro::Task<RawNote> set(Note note, QString html);
// Takes back the write that replaced `html` (the HTML the note read as before
// it), where the host kept what it replaced; else sets `html`.
QCoro::Task<RawNote> undo(Note note, QString html);
// The sources of those notes that have one, by note id, in one request (a
// look, not a read a write is checked against); empty where none has.
QCoro::Task<QHash<QString, Source>> sources(QList<Note> notes);
// The note's file written as `text` (its own text as edited), only while its
// bytes are still those of `revision`; only the changed bytes change.
QCoro::Task<RawNote> setSource(Note note, QString text, QString revision);
// Bare addresses in the prose of the note's file made links, only while its
// bytes are still those of `revision`.
QCoro::Task<RawNote> linkifySource(Note note, QString revision);

// What a write of one note changes.
struct Change {
    enum class Kind {
        set,     // the note's HTML becomes `html`
        undo,    // `html` is what an earlier write replaced: taken back
        append,  // `html` added at the end; `typed`, when not null, as typed
        source,  // the note's own text becomes `source`, while at `revision`
        linkify, // bare addresses in its prose made links, while at `revision`
    };
    Kind kind = Kind::set;
    QString html = {};
    QString typed = {};
    QString source = {};
    QString revision = {};
};
// A write's note as it now is and the HTML the note read as right before it
// (what an undo of it sends back), when the write's reply gave it: a write
// that failed and was found landed by a look has none.
struct Written {
    RawNote note;
    std::optional<QString> before;
};
// The write in one request: the host reads the note as a read would, then
// writes, in one run.
QCoro::Task<Written> write(Note note, Change change);

// The inner steps, in the order they call each other.
// One operation through the demo switch and the gate; returns the reply bytes.
QCoro::Task<QByteArray> run(QJsonObject arguments);
// One operation with its single retry after 1.5 s for transient failures
// (never for a create). After any failure of an append or set the host is
// asked whether the write landed (it reads the note's file): one that landed
// is a success, and one that may have landed is never sent again.
QCoro::Task<QByteArray> request(QJsonObject arguments);
// One process of the notes host with the request (JSON, UTF-8) on its
// standard input. A failure the host reported by kind throws NotesHostError
// with the message failureMessage gives it.
QCoro::Task<QByteArray> launch(QByteArray json);
// Whether a failure is worth one more try: the host busy or timed out.
bool isTransient(const std::exception& error);
// The message a person reads for a failure the host reported.
QString failureMessage(const NotesHostError& failure);

} // namespace kestrin::NotesBridge
