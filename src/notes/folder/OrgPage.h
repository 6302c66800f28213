// A Logseq page written in Org mode (pages/x.org, journals/y.org), as the
// Logseq Markdown the folder already reads: each heading a block ("* a",
// "** b" -> "- a", "\t- b"), drawers' properties as "key:: value" (those
// Logseq keeps to itself dropped, other drawers hidden), "#+TITLE:" as the
// page's "title::", other "#+key:" settings and comments hidden, source and
// example blocks fenced, Org's links, emphasis, tables and lists as their
// Markdown. Rendered as any page of the graph, so titles, search and the
// note's view need nothing of their own. The file is never written from it.
#pragma once

#include <QString>

namespace kestrin::folder {

// The Org page's text (line ends "\n" or "\r\n") as Logseq Markdown.
QString orgAsLogseqMarkdown(const QString& org);

} // namespace kestrin::folder
