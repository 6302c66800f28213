// What the note view shows of a note besides its controls: the body without
// the title line that repeats it, and the folder-and-date line with its hover
// text.
#pragma once

#include "notes/Note.h"

#include <QDateTime>
#include <QString>

namespace kestrin::NoteDisplay {

// The body as shown: when its first line equals the title (both trimmed of
// spaces and tabs, case-sensitive), that line and the blank lines after it
// are dropped; otherwise the body unchanged.
QString displayText(const QString& title, const QString& body);

// "<folder> · <modified, relative to now, first letter upper-cased>".
QString infoLine(const Note& note, const QDateTime& now = QDateTime::currentDateTime());
// "Created <created> · edited <modified>" in the long date and short time styles.
QString infoHelp(const Note& note);

} // namespace kestrin::NoteDisplay
