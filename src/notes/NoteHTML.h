// Conversion between plain text and the small HTML dialect the notes bridge
// carries a note's body in (one div per line, h1 title, ul/ol lists, br, a links), the
// test whether a note survives that round trip, and linking of bare addresses
// inside existing HTML. Pure functions, safe on any thread.
#pragma once

#include <QString>

#include <optional>

namespace kestrin::NoteHTML {

// Decodes exactly &lt; &gt; &quot; &#39; &nbsp; and, last, &amp;.
QString decodeEntities(const QString& text);

// Escapes &, < and > and wraps every link LinkFinder finds in an a element
// pointing at its absolute address.
QString escapeWithLinks(const QString& plain);

// The bridge's HTML for plain text. `firstLineIsTitle` is true for a whole
// note, false for text appended to one.
QString fromPlainText(const QString& plain, bool firstLineIsTitle);

// The HTML without line breaks, with the dialect's title, small-text and
// underlined-address markup simplified.
QString normalize(const QString& html);

// Plain text of a note's HTML: one line per div, heading or list item.
QString toPlainText(const QString& html);

// True when the HTML holds nothing that a round trip through plain text and
// fromPlainText would lose (formatting, nested lists, links behind words).
bool isEditable(const QString& html);

// The key under which two links compare equal: no scheme, no "www.", lower
// case, no trailing slashes.
QString comparableLink(const QString& addressOrText);

struct Linkified {
    QString html;
    int links = 0; // how many a elements were made
};

// Makes the bare addresses of the HTML's text clickable. Nothing when the note
// holds attachments or structures a rewrite could damage.
std::optional<Linkified> linkify(const QString& html);

} // namespace kestrin::NoteHTML
