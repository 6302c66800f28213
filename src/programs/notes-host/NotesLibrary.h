// What the notes host serves a request from: its own store (StoreLibrary) or
// a notes folder (FolderLibrary), behind one interface of typed values, so
// that one dispatcher (HostRequest.h) reads every request and writes every
// reply the same way from either. Failures throw NotesHostError.
#pragma once

#include "notes/bridge/NoteSnapshot.h"
#include "notes/bridge/RawNote.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::notes_host {

// A note by id; with a folder id, only inside that folder.
struct NoteRef {
    QString id;
    QString folderId; // empty: anywhere
};

// A note with its body's HTML: a look, not a read a write may follow.
struct NoteWithHTML {
    RawNote note;
    QString html;
};

// A note's own text, by the note's id.
struct SourceOfNote {
    QString id;
    NoteSource source;
};

// Whether the write with a write id is in place now: "yes" (and the note as
// it is), "no" (it never got there, or was sent and undone by nothing since),
// or "unknown" (the note changed since, or is gone).
struct Landed {
    enum class Outcome { yes, no, unknown };
    Outcome outcome = Outcome::no;
    std::optional<RawNote> note = std::nullopt; // with yes
    // The HTML the note read as before that write, where the library kept it.
    std::optional<QString> before = std::nullopt;
};

class NotesLibrary {
public:
    virtual ~NotesLibrary() = default;

    // A read that a write may follow; with the note's own text where the
    // library keeps one (a notes folder's Markdown).
    virtual NoteSnapshot read(const NoteRef& note) = 0;
    // The same read when a write follows it in this run: only the HTML it
    // reads as (what an undo of the write sends back).
    virtual QString readBeforeWrite(const NoteRef& note) = 0;
    virtual NoteWithHTML get(const NoteRef& note) = 0;
    // The writes; each gives the note as it now is, and records itself under
    // `writeId` (when given) so that landed() can tell later. `typed` is the text as
    // typed, for a library that keeps Markdown (see NotesBridge.h). With
    // `undo`, `html` is what an earlier write replaced, to be put back (a
    // library that keeps its notes' earlier bytes restores those).
    virtual RawNote set(const NoteRef& note, const QString& html, bool undo, const QString& writeId) = 0;
    virtual RawNote append(const NoteRef& note, const QString& html, const std::optional<QString>& typed,
                           const QString& writeId) = 0;
    virtual RawNote create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                           const QString& writeId) = 0;
    // `source` (line ends "\n") written as a change of only what differs from
    // the note's own text, while the note is still at `revision`.
    virtual RawNote setSource(const NoteRef& note, const QString& source, const QString& revision,
                              const QString& writeId) = 0;
    // The bare addresses in the note's prose made links, the same way.
    virtual RawNote linkify(const NoteRef& note, const QString& revision, const QString& writeId) = 0;
    virtual void remove(const NoteRef& note) = 0;
    // For each of `ids` found and readable, in the order asked, its own text:
    // a look, not a read a write may follow. None from a library of HTML.
    virtual QList<SourceOfNote> sources(const QStringList& ids) = 0;
    virtual qsizetype folderCount() = 0;
    virtual Landed landed(const QString& writeId) = 0;

    // The reads of the whole library come as the library keeps them, already
    // JSON: a notes folder builds them from parts it keeps encoded, and they
    // may be hundreds of megabytes.
    // Every note, as a JSON array.
    virtual QByteArray bulk() = 0;
    // A sync's read: {"token", "full", "count", "removed", "leftOut", "notes"}:
    // what changed since the reply that gave the token `since`, else
    // everything ("full"), with the token to send next time.
    virtual QByteArray changes(const QString& since) = 0;
    // The files the last bulk read left out, as LeftOutFile's JSON array
    // ({"name", "reason"}); a library of its own notes leaves none out.
    virtual QByteArray leftOut() { return QByteArrayLiteral("[]"); }

    // Keeps what the run changed or learnt; also after a failure.
    virtual void save() = 0;
    // How many files the run read and rendered, for the run log; -1 where
    // that means nothing.
    virtual int rendered() const { return -1; }
};

} // namespace kestrin::notes_host
