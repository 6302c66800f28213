// Note text made fit for a one-line preview: web addresses, checklist boxes
// and bullet signs become blanks, and every run of white space one blank.
// The text is not shortened.
#pragma once

#include <QString>

namespace kestrin {

QString cleanNoteText(const QString& text);

} // namespace kestrin
