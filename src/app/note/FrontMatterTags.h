// The tags a note's YAML front matter gives it, as Obsidian reads them:
// `tags:` (or `tag:`) as a list ("[a, b]" or lines of "- a") or as a text of
// tags apart by commas or spaces; a leading "#" and quotes dropped, each tag
// once, in the order written. Nothing when the text has no front matter.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::FrontMatterTags {

QStringList of(const QString& source);

} // namespace kestrin::FrontMatterTags
