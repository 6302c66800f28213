// Moving a file to the desktop's trash as the freedesktop.org trash
// specification lays it out: the file into Trash/files and a .trashinfo
// beside it in Trash/info naming where it was and when, so the file manager
// can put it back. The home trash ($XDG_DATA_HOME/Trash) when the file lies
// on the same mount; else the trash at the top of the file's own mount:
// $topdir/.Trash/$uid when $topdir/.Trash is a real folder with the sticky
// bit, else $topdir/.Trash-$uid, made 0700. A trash folder is used only when
// it is a folder of ours and not a link. The file is renamed within its mount
// or left where it was: never copied, never unlinked.
#pragma once

#include <QString>

namespace kestrin::folder {

// Returns where the file went. Throws FolderError naming the file and why
// when it can't be moved; the file stays where it was, and no trash folder
// made for it is left behind.
QString moveToTrash(const QString& path);

// Moves a file moveToTrash() put at `trashed` back to `path`, where no file
// is now, and drops its .trashinfo. False when it can't.
bool putBackFromTrash(const QString& trashed, const QString& path);

} // namespace kestrin::folder
