// A note's own text, edited as text, written back as a change of only what
// changed: the file's text (its line ends as they are) is compared with the
// text asked for (line ends "\n") line by line, then by characters within the
// changed lines, and each change becomes a splice. Line ends outside the
// changes stay as the file has them; a new line takes the end of the line it
// follows. Nothing is aligned with a rendering: any text is accepted.
#pragma once

#include "notes/folder/MarkdownEdit.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrin::folder {

// The splices, in the coordinates of `fileText` (the file's whole text as
// decoded, with its own line ends), that make it read as `newTextWithLf` once
// its line ends are read as "\n"; empty when it already does. A "\r" in the
// text asked for is read as a line end too.
std::optional<QList<Splice>> sourceEdit(const QString& fileText, const QString& newTextWithLf);

// The text with every line end ("\r\n", "\r", "\n") as "\n".
QString asLineFeeds(const QString& text);

} // namespace kestrin::folder
