// The largest note file Kestrin reads or writes. Notes are text people write;
// a file larger than this is a log or an export that would take a sync's
// memory and the index with it, and a pipe without end (cat /dev/zero) must
// stop somewhere.
#pragma once

#include <QtGlobal>

namespace kestrin {

inline constexpr qint64 kLargestNoteBytes = 10 * 1000 * 1000;
// As a person reads it: "10 MB".
inline constexpr const char* kLargestNoteText = "10 MB";

} // namespace kestrin
