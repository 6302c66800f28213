// Which folder of Markdown and text files is the notes library: the
// `notesFolder` setting (shared by the app, the tool and the notes host),
// which KESTRIN_NOTES_FOLDER overrides. None: the notes host serves its own
// store instead.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin {
class Settings;
}

namespace kestrin::NotesFolderSetting {

inline constexpr const char* key = "notesFolder";
inline constexpr const char* environmentVariable = "KESTRIN_NOTES_FOLDER";

// The folder in use, absolute and clean ("~/" expanded); empty when none.
QString configured();
// The same, read from the settings file without opening the settings store
// (which would create the file): for short-lived programs such as the notes host.
QString configuredReadOnly();
// Whether the environment, not the setting, chose it.
bool isOverridden();
// The setting alone, as stored.
QString stored();
// Stores `path` (expanded, absolute, clean); an empty path removes the setting.
void store(const QString& path);
// The same in another settings store (tests).
QString stored(const Settings& settings);
void store(Settings& settings, const QString& path);
// "~" and "~/..." against the home folder; relative paths against the working folder.
QString expand(const QString& path);

// Folders under `home` that look like a person's notes, to offer on first
// start: ~/Notes, then Obsidian vaults (a folder holding .obsidian/) and
// Logseq graphs (logseq/config.edn) a few levels down. Bounded: a home of
// many folders is not walked to its end.
QStringList candidates(const QString& home);

} // namespace kestrin::NotesFolderSetting
