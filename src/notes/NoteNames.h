// The names a person may call a note by besides its id: its title, and the
// name of its file in the notes folder ("Home", "Home.md", "pages/Home.md").
// Both are compared after full case folding; the index keeps each note's
// keys so that a lookup by either reads only the notes that could match.
#pragma once

#include <QString>
#include <QStringView>

namespace kestrin::NoteNames {

// Whether a file of that name is a note: .md, .markdown or .txt, in any case.
bool isNoteFile(QStringView name);
// `name` without its note extension, or as it is when it has none.
QStringView withoutNoteExtension(QStringView name);

// A title as the index looks it up: trimmed, case-folded, NFC.
QString titleKey(const QString& title);
// A file's name as the index looks it up: the last part of `file` without
// the note's extension (.md, .markdown, .txt), as titleKey makes it.
// Empty for no file.
QString fileKey(const QString& file);
// Whether `text` names the note kept in `file` (relative to the notes
// folder): the whole relative path or the file's own name, either with or
// without its extension, in any case.
bool namesFile(const QString& file, const QString& text);

} // namespace kestrin::NoteNames
