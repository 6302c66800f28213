// Note text made fit for a one-line preview: HTML tags the note holds as
// written become their words (withoutTags), web addresses, checklist boxes
// and bullet signs become blanks, and every run of white space one blank.
// The text is not shortened.
#pragma once

#include <QString>

namespace kestrin {

QString cleanNoteText(const QString& text);

// The text without the HTML tags and comments written into it (a raw
// `<div style="…">`, `<br>`, `<kbd>Ctrl</kbd>`, `<!-- … -->`): what the note
// shows is their words. Only the tags of HTML's elements are taken, so
// `a < b`, `<T>` and `<https://…>` stay; a tag between words leaves a blank.
QString withoutTags(const QString& text);

} // namespace kestrin
