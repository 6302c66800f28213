// What the settings file is on disk, for whatever must not go on with the
// defaults when it can't be read (which notes folder to sync, where to write):
// a damaged file, a link to a device, a FIFO, a file far too large.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin::SettingsFile {

// Keys whose value chooses which library is read and written (the notes
// folder): one of another type makes the file damaged, never "not set",
// which would serve the stand-in store in its place.
inline constexpr const char* kTextKeys[] = {"notesFolder"};

// Why the settings file at `path` can't be read ("it is damaged", "it is
// empty", "it isn't UTF-8 text", "“notesFolder” isn't text", "it isn't a
// regular file", "it is larger than 16 MiB"); empty when it can be, or there
// is none. Reads it afresh, never waiting on a FIFO or a device.
QString problem(const QString& path);
// The same for a file's bytes, as read.
QString damageIn(const QByteArray& bytes);

// "settings.json can't be read (…): nothing was changed. Repair … or move it
// aside, then try again."; empty when the file can be read.
QString unreadableMessage(const QString& path);

// Where a change made by this process set the unreadable file at `path`
// aside (kept beside it, under a name of its own); empty when none did.
QString keptAside(const QString& path);

} // namespace kestrin::SettingsFile
