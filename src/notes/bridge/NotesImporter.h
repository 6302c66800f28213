// Reads every note of Apple Notes in one go for a sync: one bulk script run
// through the program's NotesGate prints all notes outside "Recently Deleted"
// as one JSON array. In demo mode the demo library's notes instead, with no
// gate and no process. Never retried.
#pragma once

#include "notes/bridge/RawNote.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace kestrin::NotesImporter {

// The bulk script (JavaScript for Automation); it takes no argument.
extern const QString script;

// Every note, in the order the script printed them.
QCoro::Task<QList<RawNote>> readAll();

// One process of the scripting host with the bulk script (no gate).
QCoro::Task<QList<RawNote>> launch();

} // namespace kestrin::NotesImporter
