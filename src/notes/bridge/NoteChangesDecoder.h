// Decodes the reply to a sync's read ({"token", "full", "count", "removed",
// "notes"}, "notes" last) as it arrives: the keys before "notes" once they are
// whole, the notes through RawNoteListDecoder while the host writes the rest.
// A host that answers with the bulk read's plain array (one that knows no
// "since") gives a full read under no token.
#pragma once

#include "notes/bridge/NoteChanges.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace kestrin {

class NoteChangesDecoder {
public:
    // Never throws.
    void feed(QByteArrayView bytes);
    // The reply has ended. Never throws.
    void close();
    // Once closed, whether finish() is only a move.
    bool isComplete() const;
    // Closes, then the changes; throws DecodeError when the reply isn't in
    // their shape. Once.
    NoteChanges finish();

    static NoteChanges decode(const QByteArray& json);

private:
    void readHead();

    QByteArray head_; // the reply up to "notes", or all of it while that isn't found
    qsizetype searchedTo_ = 0;
    std::optional<RawNoteListDecoder> notes_;
    bool plainArray_ = false;
};

} // namespace kestrin
