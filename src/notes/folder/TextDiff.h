// The folder's edits and undo find the smallest change with text/Diff.h, the
// one diff of the program; its names here.
#pragma once

#include "text/Diff.h"

namespace kestrin::folder {

using text::diff;
using text::DiffHunk;

} // namespace kestrin::folder
