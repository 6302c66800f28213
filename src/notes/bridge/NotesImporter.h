// Reads every note in one go for a sync: one "bulk" request to the notes host
// through the program's NotesGate prints all notes as one JSON array. In demo
// mode the demo library's notes instead, with no gate and no process. Never
// retried.
#pragma once

#include "notes/bridge/RawNote.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace kestrin::NotesImporter {

// Every note, in the order the host printed them.
QCoro::Task<QList<RawNote>> readAll();

// One process of the notes host with the bulk request (no gate).
QCoro::Task<QList<RawNote>> launch();

} // namespace kestrin::NotesImporter
