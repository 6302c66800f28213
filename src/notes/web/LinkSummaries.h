// The "About the links" section: one line per link of a note whose page the
// link cache holds, built from the cache alone (no request is made).
#pragma once

#include "notes/Note.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrin {

class NotesDB;

namespace LinkSummaries {

// The section's heading; a note whose text holds it is never expanded again.
inline const QString kHeading = QStringLiteral("About the links");

// "About the links" and one line per link of the note's first 20 distinct
// links that has a line; none when the note already has a section or no link
// gives a line. Takes the index's lock per cached page.
std::optional<QString> section(const Note& note, NotesDB& db);

// "- " + name + " (" + site + ")" and, when there is one, ": " + blurb, for a
// link with a cached page; none without one, without a name, or when the
// note already quotes the name and there is no blurb.
std::optional<QString> line(const QUrl& url, NotesDB& db, const Note& note);

// The first sentence of the first 400 characters of `text` (ending with its
// mark, and a line feed that followed it), or the first 200 characters.
QString firstSentence(const QString& text);

} // namespace LinkSummaries
} // namespace kestrin
