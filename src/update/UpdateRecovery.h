// The start of either program finishes or rolls back an update that was
// interrupted (the machine stopped, the installer killed, a disk that filled
// up half way): when the journal of the installer script lies in the
// prefix's share/kestrin/, the script beside the programs is run once in its
// recovery mode and waited for. The running program may then be the old
// version or the new one; both work on the files as they are afterwards.
#pragma once

#include <QString>

namespace kestrin::UpdateRecovery {

// The journal of an update under way in the installation at `prefix`.
QString journalPath(const QString& prefix);

// Runs the recovery for the installation whose programs are in
// `programDir` (<prefix>/lib/kestrin) when a journal is there, appending to
// `logPath`. Returns the script's exit status, or -1 when nothing was to do
// or the script could not be run. Cheap when there is no journal.
int finishInterrupted(const QString& programDir, const QString& logPath);

// The update log, as the updater writes it.
QString defaultLogPath();

} // namespace kestrin::UpdateRecovery
