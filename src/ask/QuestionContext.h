// What the model reads about the notes of one question: each kept note as a
// numbered excerpt, cut and with its secrets masked, within a budget.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/NotesBridge.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace kestrin {

class NotesDB;
class SecretVault;

// Budgets in user-perceived characters.
inline constexpr qsizetype perNoteChars = 15000;
inline constexpr qsizetype contextChars = 450000;
// Page text per linked page when link summaries go along.
inline constexpr int perLinkChars = 400;

// The files' own texts of notes of a notes folder, by note id.
using NoteSources = QHash<QString, NotesBridge::Source>;

struct QuestionContext {
    QStringList blocks;  // "[n] title — folder: …" then the excerpt, in number order
    QList<Note> notes;   // the notes the blocks present; note n is notes[n - 1]
    NoteSources sources; // of those notes, the ones sent as their file's text
};

// The excerpts of `kept` (best first). A note with a source in `sources` is
// sent as that text (its Markdown, which a proposal then edits), else as its
// indexed text. Secrets are masked before the cut, so none is ever split; the
// budget ends the list at the first note that would overflow it. Link
// summaries come from `db` when the setting "links.enrich" is on (no
// summaries without an index).
QuestionContext buildContext(const QList<Note>& kept, NotesDB* db, SecretVault& vault,
                             const QDateTime& now = QDateTime::currentDateTime(), const NoteSources& sources = {});

// The text a note is sent as: its source's when it has one, else its body.
QString sentText(const Note& note, const std::optional<NotesBridge::Source>& source);

// True when the model saw only part of the note's text (`source`'s when
// given): the excerpt is the start of the masked text, which is longer than
// the note where placeholders stand for short secrets, so that is what is
// counted.
bool excerptWasCut(const Note& note, SecretVault& vault,
                   const std::optional<NotesBridge::Source>& source = std::nullopt);

} // namespace kestrin
