// The title a library without titles of its own gives a note: its first line
// with text, trimmed, or "New Note". The bridge and the notes host's two
// libraries (its store, a notes folder's new files) name notes by it alike.
#pragma once

#include <QString>

namespace kestrin::NoteTitle {

// Of the note's HTML.
QString ofHTML(const QString& html);
// Of the note's plain text (NoteHTML::toPlainText).
QString ofText(const QString& plain);

} // namespace kestrin::NoteTitle
