// Which folder of Markdown and text files is the notes library: the
// `notesFolder` setting (shared by the app, the tool and the notes host),
// which KESTRIN_NOTES_FOLDER overrides. None: the notes host serves its own
// store instead.
#pragma once

#include <QString>

namespace kestrin::NotesFolderSetting {

inline constexpr const char* key = "notesFolder";
inline constexpr const char* environmentVariable = "KESTRIN_NOTES_FOLDER";

// The folder in use, absolute and clean ("~/" expanded); empty when none.
QString configured();
// Whether the environment, not the setting, chose it.
bool isOverridden();
// The setting alone, as stored.
QString stored();
// Stores `path` (expanded, absolute, clean); an empty path removes the setting.
void store(const QString& path);
// "~" and "~/..." against the home folder; relative paths against the working folder.
QString expand(const QString& path);

} // namespace kestrin::NotesFolderSetting
