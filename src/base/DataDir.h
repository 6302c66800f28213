// Where each program keeps its per-user state: the data folder, resolved once.
//   $XDG_DATA_HOME/Kestrin (the application folder), or KESTRIN_DATA_DIR (a
//   leading ~ expanded) when set and not empty; in demo mode the folder beside
//   it with "-Demo" added (Kestrin-Demo), so the demo never opens the real index.
#pragma once

#include <QFileDevice>
#include <QMap>
#include <QString>

namespace kestrin::DataDir {

// The application folder: the user's data folder followed by "Kestrin".
QString appFolder();
// The data folder. Reading it creates nothing.
QString url();
// The data folder followed by `name`, after making sure the folder exists
// (created 0700 with every missing parent). Failures are silent: the caller's
// own file operation then fails.
QString file(const QString& name);

// The reminders folder: KESTRIN_REMINDERS_DIR when set; else the setting
// reminders.folder (a leading "~" expanded); else $XDG_DATA_HOME/Kestrin-Reminders.
QString remindersFolder();

// The resolution rule, given its inputs (for tests and the one-time value).
QString resolve(const QMap<QString, QString>& environment, bool demo, const QString& appFolder, const QString& home,
                const QString& workingDir);

// Creates `path` and every missing parent with owner-only permissions; folders
// that exist stay as they are. Returns whether the folder exists afterwards.
bool makeOwnerOnlyPath(const QString& path);

// A folder of our own that holds a person's text or pictures: created like
// makeOwnerOnlyPath, and made the owner's alone when it exists already.
bool makePrivateFolder(const QString& path);

// Owner read and write only, for files that hold a person's text or pictures,
// whatever folder they land in and whatever the umask.
inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace kestrin::DataDir
