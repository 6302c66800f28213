// What the notes host serves a request from: its own store (StoreLibrary) or
// a notes folder (FolderLibrary), behind one interface, so that one
// dispatcher (HostRequest.h) answers every request the same way from either.
// Replies are JSON as the bridge reads them (RawNoteJSON's note, in its key
// order); failures throw NotesHostError.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::notes_host {

// A note by id; with a folder id, only inside that folder.
struct NoteRef {
    QString id;
    QString folderId; // empty: anywhere
};

// Whether the write with a write id is in place now: "yes" (and the note as
// it is), "no" (it never got there, or was sent and undone by nothing since),
// or "unknown" (the note changed since, or is gone).
struct Landed {
    enum class Outcome { yes, no, unknown };
    Outcome outcome = Outcome::no;
    QByteArray note; // with yes
};

class NotesLibrary {
public:
    virtual ~NotesLibrary() = default;

    // {"html", "modified"}: a read that a write may follow.
    virtual QByteArray read(const NoteRef& note) = 0;
    // The note with its "html" added: a look, not a read a write may follow.
    virtual QByteArray get(const NoteRef& note) = 0;
    // The writes, each recorded under `writeId` (when given) so that landed()
    // can tell later; each replies with the note as it now is. `typed` is the
    // text as typed, for a library that keeps Markdown (see NotesBridge.h).
    // With `undo`, `html` is what an earlier write replaced, to be put back
    // (a library that keeps its notes' earlier bytes restores those).
    virtual QByteArray set(const NoteRef& note, const QString& html, bool undo, const QString& writeId) = 0;
    virtual QByteArray append(const NoteRef& note, const QString& html, const std::optional<QString>& typed,
                              const QString& writeId) = 0;
    virtual QByteArray create(const QString& folderId, const QString& html, const std::optional<QString>& typed,
                              const QString& writeId) = 0;
    // Selects the note (the host has no window to bring forward).
    virtual void show(const NoteRef& note) = 0;
    virtual void remove(const NoteRef& note) = 0;
    // A note made in the folder since `sinceMs` under this title (and with
    // this text, white space runs counting as one); none when there is none.
    virtual std::optional<QByteArray> findRecent(const QString& folderId, const QString& title,
                                                 const std::optional<QString>& text, qint64 sinceMs) = 0;
    // Every note, as a JSON array.
    virtual QByteArray bulk() = 0;
    // A sync's read: {"token", "full", "count", "removed", "notes"}: what
    // changed since the reply that gave the token `since`, else everything
    // ("full"), with the token to send next time.
    virtual QByteArray changes(const QString& since) = 0;
    // The files the last bulk read left out, as LeftOutFile's JSON array
    // ({"name", "reason"}); a library of its own notes leaves none out.
    virtual QByteArray leftOut() { return QByteArrayLiteral("[]"); }
    virtual qsizetype folderCount() = 0;
    virtual Landed landed(const QString& writeId) = 0;

    // A note's own text, where the library keeps one (a notes folder's
    // Markdown). For each of `ids` found and readable, in the order asked,
    // {"id", "source", "revision", "links"}, as a JSON array: a look, not a
    // read a write may follow.
    virtual QByteArray sources(const QStringList& ids) = 0;
    // `source` (line ends "\n") written as a change of only what differs from
    // the note's own text, while the note is still at `revision`; replies with
    // the note as it now is.
    virtual QByteArray setSource(const NoteRef& note, const QString& source, const QString& revision,
                                 const QString& writeId) = 0;
    // The bare addresses in the note's prose made links, the same way.
    virtual QByteArray linkify(const NoteRef& note, const QString& revision, const QString& writeId) = 0;

    // Counters of injected failures (see HostFaults.h), saved apart from the notes.
    virtual QJsonObject& faultCounts() = 0;
    virtual void saveFaultCounts() = 0;
    // Keeps what the run changed or learnt; also after a failure.
    virtual void save() = 0;
    // How many files the run read and rendered, for the run log; -1 where
    // that means nothing.
    virtual int rendered() const { return -1; }
};

} // namespace kestrin::notes_host
