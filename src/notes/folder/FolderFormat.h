// The notes host's own files, as NotesFolder (NotesFolder*.cpp, the only code
// that reads or writes them) keeps them for a notes folder, and the JSON store
// the host serves when no folder is chosen. Nothing here is ever inside the
// notes folder, whose files are the person's own.
//
// Where: the state of the notes folder ROOT (its real path) is in
// DATA/folders/HASH/, HASH the first 16 hex digits of the SHA-1 of ROOT's
// UTF-8 (NotesFolder::stateFolder), DATA Kestrin's data folder, or the
// folder of $KESTRIN_NOTES_HOST_STORE when that names a store. The folder
// and every file in it are the owner's alone (0700, 0600). A folder renamed
// or moved and chosen again takes over the state of its old path
// (NotesFolder::takeOverMovedState: the folder's device, inode and birth, or
// most notes at the same paths and sizes).
//
// state.lock       QLockFile: one run at a time reads and writes all of the
//                  below (stale after 60 s).
// state.bin        the ids and what Kestrin last saw of each file. QDataStream
//                  (numbers big-endian, QString as a byte length and UTF-16,
//                  QByteArray as a length and bytes), written whole through
//                  QSaveFile:
//                    quint32 kStateMagic ("KNF2")
//                    QString root; quint64 device, inode; qint64 birth (ns):
//                      the notes folder the state was kept for
//                    QString storeId (the ids' x-coredata://STORE/…),
//                    qint64 nextId (the next number of a note or folder),
//                    QString selection
//                    qint64 count, then each folder: QString rel ("" the notes
//                      folder), qint64 number
//                    qint64 count, then each note's record; qint64 count, then
//                      each record of a note gone (newest first, two months at
//                      most, 20,000 at most)
//                  A record: QString rel, qint64 number, quint64 device,
//                  quint64 inode, qint64 size, mtime (ns), ctime (ns),
//                  created (ms), QByteArray hash (SHA-1 of the bytes last
//                  read, for renames), readHash (SHA-1 of the bytes Kestrin
//                  last read or wrote: writes are checked against it), qint64
//                  birth (ns, 0 where the file system keeps none), QByteArray
//                  sketch (WordSketch), qint64 goneMs (0 while the file is
//                  there). kStateMagicV1 ("KNF1"), an older layout, has no
//                  root, no gone notes, and records that end at readHash; it
//                  is read and written again as KNF2.
// state.journal    the notes' records changed since state.bin was written,
//                  appended rather than the whole state written again while
//                  only records changed (the same notes in the same order). In
//                  host byte order: quint32 kJournalMagic ("KNJ1"), then the
//                  mark of the state file it follows (quint64 inode, qint64
//                  size, mtime, ctime: a journal of another state file is never
//                  read), then groups, one per run that saved: quint32 length,
//                  quint32 checksum (the first four bytes of the payload's
//                  SHA-1), the payload (QDataStream: qint64 count, then records
//                  as in state.bin). A group cut short or damaged ends the
//                  journal there. Folded into a whole write once it would pass
//                  a quarter of state.bin (16 KiB at least); removed then.
// served.bin       what the last changes reply told the caller, so the next one
//                  sends only what changed. Host byte order: quint32
//                  kServedMagic ("KNS2"), the storeId and the reply's token
//                  (each quint32 length and UTF-8), then one 56-byte record per
//                  note sorted by number: qint64 number, quint64 path hash
//                  (FNV-1a 64 over the path's UTF-16), quint64 device, inode,
//                  qint64 size, mtime, ctime. Kept for another storeId, cut
//                  short or out of order: not used (the next reply is whole).
// bodies.bin       a cache of rendered notes: QDataStream quint32 kBodiesMagic
//                  ("KNB2"), qint64 count, then each: QString rel, quint64
//                  inode, qint64 size, mtime, ctime (the file it was rendered
//                  from), QByteArray title, body (each as JSON text) and the
//                  aliases and description (",\"aliases\":…", or empty).
//                  Anything unreadable is dropped and rendered again.
// versions/N/H     the bytes a write to note N replaced, H the hex SHA-1 of the
//                  UTF-8 HTML they read as (an undo asks for that HTML);
//                  H.wrote beside it the bytes the write put in place (empty
//                  from older versions). The newest kVersionsKept per note.
// writes.json      each write by the id its sender gave it, recorded before the
//                  file is touched: {"ID": {"rel", "number" (0 for a new
//                  note), "before", "after" (hex SHA-1 of the bytes replaced
//                  and written), "at" (ms)}}, the newest kWritesKept; a sender
//                  that lost the reply asks whether the write landed.
// temporaries      the path of each temporary file a write makes, each followed
//                  by a NUL, appended before the file is made; a run that takes
//                  state.lock removes those a killed run left, then this list.
//                  A temporary file is ".NAME" + kTemporaryTag + 12 hex digits
//                  beside the note NAME it will replace; a walk of the folder
//                  removes one it meets too.
// left-out.json    the files the last read left out, as LeftOutFile's JSON.
// <hash>.faults.json  beside the folder above, not in it: the test fault
//                  table's counts (tests only; programs/notes-host/HostFaults).
//
// The JSON store (programs/notes-host/HostLibrary: the demo and tests):
// $KESTRIN_NOTES_HOST_STORE, else $XDG_DATA_HOME/kestrin-notes-host/notes.json,
// written whole, 0600, under notes.json.lock: {"storeId", "nextId", "folders":
// [{"id", "name"}], "notes": [{"id", "folderId", "html", "created",
// "modified", "name"?, "locked"?}], "writes"?: as writes.json, each with the
// HTML the write replaced ("before", none for a create)}; its fault counts in
// notes.json.faults.json.
#pragma once

#include <QtGlobal>

namespace kestrin::folder::format {

constexpr quint32 kStateMagicV1 = 0x4B4E4631; // "KNF1": no root, birth times, sketches or gone notes
constexpr quint32 kStateMagic = 0x4B4E4632;   // "KNF2"
constexpr quint32 kJournalMagic = 0x4B4E4A31; // "KNJ1"
constexpr quint32 kServedMagic = 0x4B4E5332;  // "KNS2"
// Bodies kept before notes named their aliases are rendered again.
constexpr quint32 kBodiesMagic = 0x4B4E4232; // "KNB2"

constexpr int kVersionsKept = 10;
// Enough to answer for the writes of the last minutes.
constexpr qsizetype kWritesKept = 50;

constexpr char kTemporaryTag[] = ".kestrin-";
constexpr int kTemporaryDigits = 12;

} // namespace kestrin::folder::format
