// Brings the index into line with the notes library: one note at a time after a
// write, or the whole library in a sync. Keeps nothing between calls.
#pragma once

#include "notes/bridge/RawNote.h"
#include "notes/index/NotesDB.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <functional>

namespace kestrin {

namespace Indexer {

// The counts of a sync: notes read, notes re-indexed, index entries removed,
// and the files of a notes folder left out (named in the index's meta under
// kLeftOutKey, as LeftOutFile's JSON).
struct Result {
    int total = 0;
    int updated = 0;
    int removed = 0;
    int leftOut = 0;
    int refiled = 0; // unchanged notes filed under another folder or folder name
};

inline constexpr const char* kLeftOutKey = "left_out";

// (notes done before this call, notes to do), on the calling thread.
using Progress = std::function<void(int done, int total)>;

// Re-indexes one note as a write returned it: its row, full-text row and
// vector chunks, whatever the dates say, unless the index holds the result of
// a later write (see NotesDB::upsertLatest). Computes the vectors without the
// index lock, then takes it around the one write. Throws DBError (the note
// then stays as it was).
void indexNote(const RawNote& note, NotesDB& db);

// What indexNote writes for a note: its link text when `enrich`, its chunks
// with their vectors, its dates. A chunk whose text one of `kept` (the
// note's chunks as the index holds them) repeats takes that one's vector
// over instead of being embedded again. Takes no lock but linkText's own;
// safe on any number of threads at once.
NotesDB::NoteVersion prepareNote(const RawNote& note, NotesDB& db, bool enrich,
                                 const QList<NotesDB::EmbeddedChunk>& kept = {});

// Reads every note once and re-indexes the changed ones (their vectors made
// on every core, written in batches of one transaction each), fixes folder
// ids and names, removes vanished notes and records "last_sync" — only when
// every step succeeded; a sync that can't record itself throws. Runs its blocking steps off the calling thread, whose
// event loop receives the progress calls. Throws the first error met. A notes
// folder that is no longer the same folder (device and inode) once the read
// is over throws before anything is written: the index keeps its notes.
QCoro::Task<Result> sync(NotesDB& db, Progress progress);

// A script's date: ISO 8601 with fractional seconds; anything else is 1970.
QDateTime parseDate(const QString& iso);
// The same as seconds since 1970 (text::toEpochSeconds(parseDate(iso))),
// without building a date: a sync reads one for every note.
double dateSeconds(const QString& iso);

} // namespace Indexer
} // namespace kestrin
