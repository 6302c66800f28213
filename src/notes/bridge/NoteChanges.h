// What a sync reads from the notes host: the notes added, changed or moved
// since the read that gave `since`, and the ids of those removed; or, when
// the host can't tell (no token, another token, a store read whole each
// time), every note as a full read.
#pragma once

#include "notes/LeftOutFile.h"
#include "notes/bridge/RawNote.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

struct NoteChanges {
    // To send with the next read; empty: the host keeps none.
    QString token;
    // Every note is in `notes`: a note not there is gone.
    bool full = true;
    // How many notes the library holds now, listed here or not.
    qsizetype count = 0;
    QStringList removed;
    // The files of a notes folder left out, when the host names them with
    // the read (else they are asked for apart).
    std::optional<QList<LeftOutFile>> leftOut;
    QList<RawNote> notes;
};

} // namespace kestrin
