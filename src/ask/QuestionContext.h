// What the model reads about the notes of one question: each kept note as a
// numbered excerpt, cut and with its secrets masked, within a budget.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace kestrin {

class NotesDB;
class SecretVault;

// Budgets in user-perceived characters.
inline constexpr qsizetype perNoteChars = 15000;
inline constexpr qsizetype contextChars = 450000;
// Page text per linked page when link summaries go along.
inline constexpr int perLinkChars = 400;

struct QuestionContext {
    QStringList blocks; // "[n] title — folder: …" then the excerpt, in number order
    QList<Note> notes;  // the notes the blocks present; note n is notes[n - 1]
};

// The excerpts of `kept` (best first). Secrets are masked before the cut, so
// none is ever split; the budget ends the list at the first note that would
// overflow it. Link summaries come from `db` when the setting "links.enrich"
// is on (no summaries without an index).
QuestionContext buildContext(const QList<Note>& kept, NotesDB* db, SecretVault& vault,
                             const QDateTime& now = QDateTime::currentDateTime());

// True when the model saw only part of the note's text: the excerpt is the
// start of the masked text, which is longer than the note where placeholders
// stand for short secrets, so that is what is counted.
bool excerptWasCut(const Note& note, SecretVault& vault);

} // namespace kestrin
