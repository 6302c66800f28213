// Reads every note in one go for a sync: one "bulk" request to the notes host
// through the program's NotesGate prints all notes as one JSON array. In demo
// mode the demo library's notes instead, with no gate and no process. Never
// retried.
#pragma once

#include "notes/LeftOutFile.h"
#include "notes/bridge/NoteChanges.h"
#include "notes/bridge/RawNote.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace kestrin::NotesImporter {

// Every note, in the order the host printed them.
QCoro::Task<QList<RawNote>> readAll();

// One process of the notes host with the bulk request (no gate).
QCoro::Task<QList<RawNote>> launch();

// A sync's read: what changed since the read that gave the token `since`
// (empty: none), or every note when the host can't tell. In demo mode the
// demo library's notes, full.
QCoro::Task<NoteChanges> readChanges(QString since);

// The files of a notes folder the last bulk read left out, with why; none
// in demo mode or from the host's own store. Nothing when the host can't
// say (an older host, a failed run): the caller keeps what it knew.
QCoro::Task<std::optional<QList<LeftOutFile>>> leftOut();

} // namespace kestrin::NotesImporter
