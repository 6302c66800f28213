// Turning the words an agent or a person types into one note or one folder:
// a note by its id (full, short, or any trailing run of its pieces), its
// title or its file's name in a notes folder, a folder by its name in any
// case. On failure the message lists
// candidates with their ids, or folder names that come close.
#pragma once

#include "notes/FolderInfo.h"
#include "notes/Note.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrin {
class NotesDB;
struct AccessPolicy;
} // namespace kestrin

namespace kestrin::cli {

// At most this many candidate notes are listed, and folder names suggested.
inline constexpr int maxNoteCandidates = 6;
inline constexpr int maxFolderSuggestions = 5;

// The outcome of a lookup: the answer, or the message to fail with.
template <typename T> struct Lookup {
    std::optional<T> found;
    QString error;
};

// `notes` are the visible notes, newest first; the first match in that order
// wins, except that a short id held by several notes is ambiguous (their full
// ids are listed). After ids: a title equal to the text, then a note whose
// file the text names (`namedByFile`: their ids), then a title holding it.
Lookup<Note> findNote(const QString& text, const QList<Note>& notes, const QSet<QString>& namedByFile = {});
Lookup<FolderInfo> findFolder(const QString& name, const QList<Note>& notes);

// The same over the index, reading only the notes that could match: those
// whose id fits (an indexed lookup), else those whose title or file does. The
// policy's hidden folders are left out as from `notes` above.
Lookup<Note> findNote(const QString& text, NotesDB& db, const AccessPolicy& policy);

// The same, failing with the message.
Note resolveNote(const QString& text, const QList<Note>& notes);
Note resolveNote(const QString& text, NotesDB& db, const AccessPolicy& policy);
FolderInfo resolveFolder(const QString& name, const QList<Note>& notes);

} // namespace kestrin::cli
