// Turns a verified release archive into an updated installation. Staging
// unpacks the archive into a fresh private folder, finds the release's tree
// in it and checks that it is this application, exactly the promised version,
// newer than the running one, complete, and exactly the files its manifest
// lists. Installing works out the plan (which of Kestrin's own files to
// write, which to remove) against the installed manifest, refuses anything
// that would touch a file Kestrin didn't install or the user's data, writes
// the plan and the installer script (shipped beside our programs) into the
// staging folder and starts the script detached. The script waits for the
// application to exit, then swaps the files one by one under a journal in
// share/kestrin/, so an interrupted swap is finished or rolled back by the
// next start of either program (UpdateRecovery).
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::UpdateInstaller {

struct Staged {
    QString app;       // the unpacked tree (the folder holding the manifest)
    QString version;   // its manifest's version
    QString directory; // the staging folder
    QString program;   // its program, relative to the tree
};

// The name of the installer script beside our programs.
inline constexpr const char* kScriptName = "kestrin-update.sh";
// The plan the script carries out, inside the staging folder.
inline constexpr const char* kPlanName = "plan";

// Throws UpdateError. `stagingParent` is the folder that receives the
// staging folder ("kestrin-update-<UUID>", mode 0700); a failed staging
// removes it again.
Staged stage(const QString& archivePath, const QString& currentVersion, const QString& expectedVersion,
             const QString& identifier, const QString& stagingParent);

// Where the new files go: always the running copy's prefix.
QString destination(const QString& runningPrefix);

// The plan of an update of the installation at `prefix` to the staged tree
// `app`, one line each, paths relative to the prefix:
//   dir <path>               a folder to make
//   put <path> [<now>]       a file to write, the manifest last
//   keep <path> <aside>      a resource the person changed, moved aside
//   drop <path> [<now>]      an old file the new release no longer has
//   leave <path>             such a file the person changed: it stays
// <now> is what the path holds as planned ("sha256:<hex>", "link", or "-"
// for something else); none when it is free. The script checks it again
// before it replaces or removes anything. A file is replaced or removed
// only while it holds what the installed manifest lists. Throws UpdateError,
// naming the path, when a path to write is not Kestrin's own, something that
// Kestrin didn't install is in the way, or a program, link, desktop entry
// or icon Kestrin installed was changed since.
QStringList plan(const QString& app, const QString& prefix);

// One sentence for each resource a plan keeps aside, for the log and the
// note shown after the update.
QStringList keptFiles(const QStringList& planLines);

// The first of `dataFolders` that lies among Kestrin's own files in
// `prefix` (in lib/kestrin or share/kestrin, or at one of its paths), which
// an update would write over; empty when none does. Data beside them, as in
// ~/.local/share/Kestrin under the prefix ~/.local, is fine.
QString dataFolderInside(const QString& prefix, const QStringList& dataFolders);

// Starts the script for `staged` and returns at once, with its process id. `scriptSource` is the
// installer script to copy (the one beside our programs); `dataFolders` are
// the user's folders no update may reach (the log's folder is added);
// `kept`, when given, receives keptFiles() of the plan. Throws UpdateError,
// before anything in the prefix is touched.
qint64 install(const Staged& staged, const QString& runningPrefix, qint64 pid, bool relaunch, const QString& logPath,
               const QString& scriptSource, const QStringList& dataFolders = {}, QStringList* kept = nullptr);

// The maker's web address named where a copy cannot replace itself.
QString makerWebsite();

} // namespace kestrin::UpdateInstaller
