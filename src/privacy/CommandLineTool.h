// The one link through which agents and people reach the tool:
// ~/.local/bin/kestrin, pointing at the `kestrin` program of an installed copy
// of Kestrin (<prefix>/lib/kestrin/kestrin).
#pragma once

#include <QString>

#include <optional>

namespace kestrin::CommandLineTool {

// A link whose destination ends with this points at the tool of some copy of
// Kestrin (the installed layout; the build tree mirrors it).
inline constexpr const char* bundleSuffix = "/lib/kestrin/kestrin";

QString linkPath(const QString& home);

// Whether the link is itself one of the files an install laid out: with the
// prefix ~/.local, `cmake --install` makes <prefix>/bin/kestrin and lists it
// in <prefix>/share/kestrin/manifest.json. It belongs to that install (its
// updates, its removal), so it is never rewritten or deleted on its own.
bool isInstalledLink(const QString& home);

// Makes the link point at `target`. Refuses a target that is not an executable
// file, and replaces only a symbolic link or a copy of our own tool, never
// another file. A link that already leads to `target`, or is an installed
// file, is left as it is. Throws FileError.
void installLink(const QString& target, const QString& home);
// The destination as stored in the link; none when there is no link.
std::optional<QString> linkTarget(const QString& home);
// Relinks a link left behind by a moved or deleted copy of Kestrin. Never throws.
void repairLink(const QString& target, const QString& home);
// Whether a PATH value lists ~/.local/bin.
bool isOnPath(const QString& home, const QString& path);
QString pathVariable();

// Whether the file at `path` is a copy of our tool (it carries the tool's mark).
bool isCopyOfTool(const QString& path);

} // namespace kestrin::CommandLineTool
