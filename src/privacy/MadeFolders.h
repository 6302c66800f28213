// The folders Kestrin made in the person's home for its own files (an agent's
// skills folder, ~/.local/bin for the command link), noted in the settings,
// so that taking those files away again also takes away the folders it
// made, once empty, and never a folder that was there before.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::MadeFolders {

// Makes `dir` and any missing folder above it, noting each one it made.
// False when a folder can't be made.
bool make(const QString& dir);

// Removes, deepest first, the noted folders inside `root` (or `root` itself)
// that are empty now, and forgets them; those still holding something stay
// noted. Returns the folders removed.
QStringList removeEmpty(const QString& root);

} // namespace kestrin::MadeFolders
