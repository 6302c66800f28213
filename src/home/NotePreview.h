// The short preview of a note in a row: its body without the repeated title,
// cleaned and cut to 220 characters, or, for a note that is little more than
// links, "Links: " and the sites it links to.
#pragma once

#include "notes/Note.h"

#include <QString>

namespace kestrin {

QString notePreview(const Note& note);

} // namespace kestrin
