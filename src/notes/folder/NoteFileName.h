// The file name a new note takes from its title.
#pragma once

#include <QString>

namespace kestrin::folder {

// The title as a file name (without its extension) that Obsidian, Logseq and
// Windows all accept: the characters they refuse (\ / : * ? " < > | # ^ [ ]
// and control characters) become spaces, runs of spaces one, no dot or space
// at either end (a leading dot hides the file), no name Windows keeps for a
// device ("_" goes before one), and at most kFileNameBytes bytes of UTF-8 cut between characters as
// a person sees them. "Untitled" when nothing is left.
QString noteFileName(const QString& title);

// Room for the extension, a " 9999" on a clash, and the hidden temporary name
// a write makes beside the note, within the 255 bytes file systems allow.
inline constexpr qsizetype kFileNameBytes = 180;

} // namespace kestrin::folder
