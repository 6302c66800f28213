// Undoing a write after another program changed the file too: the change
// from what Kestrin wrote back to what the file held before is made on the
// file as it is now, line by line, only where the other program's changes
// leave it untouched.
#pragma once

#include "notes/folder/MarkdownEdit.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrin::folder {

// The splices of `now` that undo the change `before` -> `wrote`; none when a
// line that change made was changed since, or one it touches borders on a
// change made since.
std::optional<QList<Splice>> undoOnto(const QString& before, const QString& wrote, const QString& now);

} // namespace kestrin::folder
