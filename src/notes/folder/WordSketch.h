// A small, stable summary of the words of a note's file, kept with its id so
// that a file put in place of the note at its path can be told apart: an
// editor that saves by writing a new file and renaming it over the old keeps
// most of the note's words; an unrelated note made at that path doesn't.
#pragma once

#include <QByteArray>

namespace kestrin::folder {

// The lowest hashes of the file's distinct words (ASCII letters and digits,
// and every byte of a non-ASCII character, ASCII folded to lower case), at
// most kSketchWords of them. Never empty: a file without words has a sketch
// that says so.
QByteArray wordSketch(const QByteArray& bytes);

// Whether `bytes` holds most of the words of the file `sketch` was made of,
// or most of its words were in that file. Files without words are the same
// text only when neither has any.
bool sameText(const QByteArray& sketch, const QByteArray& bytes);

inline constexpr int kSketchWords = 16;

} // namespace kestrin::folder
