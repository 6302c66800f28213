// "Make links clickable" on a Markdown note's own text: each bare web address
// that stands in prose (http://, https:// or www., as LinkFinder finds them,
// where GitHub's autolinks may start: at a line's start, after white space or
// after * _ ~ ( ) becomes a CommonMark autolink <https://…>, a www. one
// [www.…](https://www.…). What only looks like prose is left alone: code of
// every kind, raw HTML and its attributes, Logseq's hiccup [:div …], macros
// {{…}}, #+BEGIN_X blocks and key:: properties, Obsidian's %% comments %%,
// front matter, and the words of links, wiki links, pictures and embeds.
#pragma once

#include "notes/folder/MarkdownEdit.h"

#include <QList>
#include <QString>

namespace kestrin::folder {

struct Linkified {
    QList<Splice> splices; // in the source's coordinates, in order; only insertions
    int links = 0;         // the addresses wrapped
};

Linkified linkifyMarkdown(const QString& source);

} // namespace kestrin::folder
