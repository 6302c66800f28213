// The user's OpenRouter key on disk: `openrouter.key` in the data folder, 0600
// in a 0700 folder. Nothing is cached; every call reads the disk again.
#pragma once

#include <QString>

namespace kestrin::KeyStore {

inline constexpr const char* fileName = "openrouter.key";

// The saved key, trimmed, or the empty text when there is none. Sources in
// order: the data folder's key file; the standard data folder's when the data
// folder is elsewhere (read only). Never fails: an unreadable source counts as
// empty.
QString load();

// Saves the trimmed key in place of the old one; a blank key removes the file.
// The new file is written beside the old one and renamed over it, so a failed
// save leaves the working key in place. Throws FileError when it fails.
void save(const QString& key);

// The same with explicit folders: `dataFolder` is where the key lives,
// `standardFolder` the folder the data folder is when nothing overrides it.
QString load(const QString& dataFolder, const QString& standardFolder);
void save(const QString& key, const QString& dataFolder);

// The key as stored and sent: without surrounding whitespace and line breaks.
QString trimmed(const QString& key);

} // namespace kestrin::KeyStore
