// A program's arguments as text: decoded as the locale's character set says
// (LC_CTYPE; UTF-8 in the C locale, as Qt reads it), never with a stand-in
// character for bytes that aren't text in it, which would then be searched
// for or written into a note as if typed.
//
//   const std::optional<QString> title = argumentText(argv[3]);
//   if (!title) refuse("the argument to --title isn't valid text in this locale");
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrin {

// The argument's text; none when its bytes aren't valid text in the locale.
std::optional<QString> argumentText(const char* bytes);

// The bytes as a person can read them whatever they are: printable ASCII as
// it is, every other byte as "\xE9".
QString escapedBytes(const QByteArray& bytes);

} // namespace kestrin
