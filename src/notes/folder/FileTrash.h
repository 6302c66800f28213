// Moving a file to the desktop's trash as the freedesktop.org trash
// specification lays it out: the file into Trash/files and a .trashinfo
// beside it in Trash/info naming where it was and when, so the file manager
// can put it back. The home trash ($XDG_DATA_HOME/Trash) when the file lies on
// the same file system, else the file system's own $topdir/.Trash-$uid.
// A file is never unlinked.
#pragma once

#include <QString>

namespace kestrin::folder {

// Throws std::runtime_error when the file can't be moved; it stays where it was.
// Returns where it went.
QString moveToTrash(const QString& path);

} // namespace kestrin::folder
