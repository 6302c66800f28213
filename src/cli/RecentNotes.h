// The selection behind `kestrin recent`: newest first, optionally one folder.
#pragma once

#include "notes/Note.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrin::cli {

// The notes whose folder name equals `folder` ignoring case (all when none is
// given), by modification time newest first (ties keep their order), at most
// `limit` of them (`limit` is 0 or more).
QList<Note> recentNotes(const QList<Note>& notes, const std::optional<QString>& folder, std::int64_t limit);

} // namespace kestrin::cli
