// The start of either program finishes or rolls back an update that was
// interrupted (the machine stopped, the installer killed, a disk that filled
// up half way): when the journal of the installer script lies in the
// prefix's share/kestrin/, the script beside the programs is run once in its
// recovery mode and waited for. The running program may then be the old
// version or the new one; both work on the files as they are afterwards.
// When the update can't be finished from here (this account can't write to
// the prefix, or the journal is damaged), nothing is touched and the
// outcome says which version the files amount to, if one is whole, and what
// to do: the tool prints it once, the application shows it in its update
// banner.
#pragma once

#include <QString>

namespace kestrin::UpdateRecovery {

struct Outcome {
    enum class Kind {
        nothing,    // no interrupted update
        recovered,  // finished or rolled back
        leftAsItIs, // the update could not be finished from here
    };
    Kind kind = Kind::nothing;
    // Whether the files in place are one whole version (always true unless
    // the update was left as it is half way).
    bool whole = true;
    QString version; // the whole version in place, when left as it is
    // For people, one line; empty unless the update was left as it is.
    QString notice;
};

// The journal of an update under way in the installation at `prefix`.
QString journalPath(const QString& prefix);

// Runs the recovery for the installation whose programs are in
// `programDir` (<prefix>/lib/kestrin) when a journal is there, appending to
// `logPath`. Cheap when there is no journal. The outcome is also kept for
// last() (the application's updater reads it).
Outcome finishInterrupted(const QString& programDir, const QString& logPath);

// What the last finishInterrupted() of this process found.
const Outcome& last();

// The notice for an update left as it is in `prefix`, from the recovery
// script's exit status and the files in place; nothing for any other status.
Outcome outcomeOf(int scriptStatus, const QString& prefix);

// The update log, as the updater writes it.
QString defaultLogPath();

} // namespace kestrin::UpdateRecovery
