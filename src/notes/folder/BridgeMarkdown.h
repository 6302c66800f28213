// The small HTML the notes bridge sends for typed text (one div per line, an
// h1 for a note's first line, ul/ol lists, br for an empty line, links the
// bridge found in the text) back as the Markdown lines that were typed: no
// wrapping, no escaping, links as their text, lists with their markers.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::folder {

// One line per line of the HTML. An h1 becomes a "# " heading when
// `headings` is set (a new note's title), else a line of its own (the note's
// first line, sent as h1 whatever it is). A link whose text is not its
// address is written [text](address).
QStringList bridgeMarkdownLines(const QString& html, bool headings);

} // namespace kestrin::folder
