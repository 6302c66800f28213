// Reads every note in one go for a sync: one "bulk" request to the notes host
// through the program's NotesGate prints all notes as one JSON array. In demo
// mode the demo library's notes instead, with no gate and no process. Never
// retried.
#pragma once

#include "notes/bridge/NoteChanges.h"
#include "notes/bridge/RawNote.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace kestrin::NotesImporter {

// Every note, in the order the host printed them.
QCoro::Task<QList<RawNote>> readAll();

// One process of the notes host with the bulk request (no gate).
QCoro::Task<QList<RawNote>> launch();

// A sync's read: what changed since the read that gave the token `since`
// (empty: none), or every note when the host can't tell. In demo mode the
// demo library's notes, full.
QCoro::Task<NoteChanges> readChanges(QString since);

} // namespace kestrin::NotesImporter
