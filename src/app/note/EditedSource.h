// A note's text as the editor hands it back: a text field gives no-break
// spaces as spaces and line or paragraph separators as line feeds, in the
// whole text, once anything is typed. The person changed none of those, so
// they are put back wherever the person didn't change the text around them.
#pragma once

#include <QString>

namespace kestrin::EditedSource {

// The editor's flattening of `text`.
QString flattened(const QString& text);

// `edited` (the editor's text of `source` after the person's change) with
// `source`'s own characters kept in every line the person left as it was,
// and at both ends of each line they changed.
QString restore(const QString& source, const QString& edited);

} // namespace kestrin::EditedSource
