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

// The folder in use, absolute and clean ("~/" expanded); empty when none, and
// when the settings file can't be read (see requireUsable).
QString configured();
// The same, read from the settings file alone, without the settings store:
// for short-lived programs such as the notes host. Throws Error (the
// settings' unreadable message) when the file is there but can't be read:
// "no notes folder" would serve another library in its place.
QString configuredReadOnly();

// Throws Error when a sync or a write must not go on: the settings file
// can't be read (and the environment doesn't choose the folder), or the
// folder in use is one refused as a notes folder.
void requireUsable();

// Why `folder` (absolute, clean) can't be the notes folder: "/", the home
// folder itself, the folder of homes and the system's own folders, which hold
// far more than notes; empty when it can be.
QString refusal(const QString& folder);

// A folder that holds no notes where the index holds `held`: "The notes
// folder … is empty now; it held N notes. If the drive isn't mounted, mount
// it and sync again."
QString emptyMessage(const QString& folder, qsizetype held);
// Whether the folder holds at least one note file (.md, .markdown, .txt)
// outside hidden folders; stops at the first.
bool holdsNotes(const QString& folder);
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
