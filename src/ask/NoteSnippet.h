// The preview of a note in the sources side panel's rows: its text without a
// leading title, white space collapsed, cut to a number of characters.
#pragma once

#include "notes/Note.h"

#include <QString>

namespace kestrin {

// The body without the title when it begins with it (case-sensitive), split
// at every white-space character, empty pieces dropped, joined with single
// spaces, and cut to `limit` user-perceived characters without a mark.
QString noteSnippet(const Note& note, int limit);

} // namespace kestrin
