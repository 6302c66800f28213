// The tool's way into the shared index: opened only when the file exists
// (the tool never creates an index by itself), the age of its last sync in
// one sentence, and the notes the access policy lets the tool show.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kestrin {
class NotesDB;
}

namespace kestrin::cli {

// Whether an index was ever made at `indexPath`: a file that holds something.
// A zero-length notes.sqlite (a copy cut short, a disk that filled as it was
// made) is no index yet; `sync` builds one in its place.
bool indexExists();

// What a command does with the index: a command that only reads leaves
// the index's log as it finds it when it closes (NotesDB::keepLogAtClose).
enum class IndexUse { onlyReads, mayWrite };

// The index at `indexPath`; fails with "no index yet…" when there is none,
// with the damaged-index message when the file is damaged, and with "couldn't
// open the index: …" when it cannot be opened.
std::unique_ptr<NotesDB> openIndex(IndexUse use);

// "Index synced 2 hours ago." / "…; run `kestrin sync` to refresh." from the
// index's last_sync, or the sentence for an unknown age.
QString indexAgeLine(NotesDB& db);
QString indexAgeLine(const std::optional<QString>& lastSync, const QDateTime& now);

// Every note of the index, newest first, minus those in hidden folders. Fails
// when the index turns out to be damaged (it would read as empty).
QList<Note> loadVisibleNotes(NotesDB& db);

// Fails with the damaged-index message when a read so far found the file damaged.
void failIfDamaged(NotesDB& db);

} // namespace kestrin::cli
