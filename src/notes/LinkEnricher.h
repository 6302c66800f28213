// The links of notes: the list of a text's distinct web links, which the link
// cache of the index, the link summaries and the link lists are built on.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace kestrin::LinkEnricher {

// The distinct web links of `text` in order of appearance, at most `limit`.
// Links that differ only in letter case or in leading/trailing slashes of
// their absolute form are one link; the form seen first is kept. The link
// cache keys each one by LinkFinder::absoluteString.
QList<QUrl> linkURLs(const QString& text, int limit);

} // namespace kestrin::LinkEnricher
