// Turns a verified release archive into a replaced installation. Staging
// unpacks the archive into a fresh private folder, finds the prefix in it and
// checks that it is this application, exactly the promised version, newer
// than the running one and complete. Installing copies the installer script
// (shipped beside our programs) into the staging folder and starts it
// detached; the script waits for the application to exit, moves the old
// prefix aside, copies the new one into place, cleans up and starts the new
// version, putting the old prefix back if the copy fails.
#pragma once

#include <QString>

namespace kestrin::UpdateInstaller {

struct Staged {
    QString app;       // the unpacked prefix (the folder holding the manifest)
    QString version;   // its manifest's version
    QString directory; // the staging folder
    QString program;   // its program, relative to the prefix
};

// The name of the installer script beside our programs.
inline constexpr const char* kScriptName = "kestrin-update.sh";

// Throws UpdateError. `stagingParent` is the folder that receives the
// staging folder ("kestrin-update-<UUID>", mode 0700).
Staged stage(const QString& archivePath, const QString& currentVersion, const QString& expectedVersion,
             const QString& identifier, const QString& stagingParent);

// Where the new prefix goes: always the running one's place.
QString destination(const QString& runningPrefix);

// Starts the script for `staged` and returns at once. `scriptSource` is the
// installer script to copy (the one beside our programs). Throws UpdateError.
void install(const Staged& staged, const QString& runningPrefix, qint64 pid, bool relaunch, const QString& logPath,
             const QString& scriptSource);

// The maker's web address named where a copy cannot replace itself.
QString makerWebsite();

} // namespace kestrin::UpdateInstaller
