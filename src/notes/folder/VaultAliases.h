// The other names a note goes by and the description it gives itself, which
// the index searches as it searches the title: Obsidian's front matter
// (`aliases:` or `alias:`, a list, `[a, b]` or one name; `description:`)
// and the properties that open a Logseq page (`alias:: a, [[b]]`,
// `description:: …`). Neither is shown in the note, so without them a
// search for "Starred" or "CoC" never finds the page that goes by it.
#pragma once

#include <QString>

namespace kestrin::folder {

struct VaultNames {
    QString aliases;     // one a line, in the order written, each once
    QString description; // as one line of text, links as their words
};

// From a note file's whole text (front matter included, line ends "\n").
VaultNames vaultNames(const QString& text);

} // namespace kestrin::folder
