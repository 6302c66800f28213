// Failures kestrin-notes-host can be told to report, for tests of everything
// that reads its replies. Set in the environment:
//   KESTRIN_NOTES_HOST_FAIL        which failure (see kinds below)
//   KESTRIN_NOTES_HOST_FAIL_TIMES  "once" (the default), "always", or a count
//   KESTRIN_NOTES_HOST_FAIL_OP     only runs of these ops, comma-separated
//                                  ("create", "set", ..., "bulk", "probe",
//                                  "landed");
//                                  every run when unset
//   KESTRIN_NOTES_HOST_FAIL_AFTER  "1": carry the run out, then report the
//                                  failure (the change landed anyway)
// Kinds: the failures the host reports (see notes/bridge/NotesHostError.h):
// busy, timeout, denied, notFound, locked, changed, failed; and garbled, a
// failure whose standard error is neither a failure line nor UTF-8.
// "once" and counts are kept in a file of their own beside the library's
// (countsFile()), so they hold across the separate processes of one test;
// the libraries know nothing of them.
//   KESTRIN_NOTES_HOST_HOLD        a file: a run that did its work (a read
//                                  read the library, a write landed) holds
//                                  its reply while the file exists, with the
//                                  library free to other runs; logs "held"
//                                  (see KESTRIN_NOTES_HOST_LOG) as it starts
//                                  to. Holds a race open for as long as a
//                                  test needs (ten minutes at most).
//   KESTRIN_NOTES_HOST_HOLD_AT     "write": on a notes folder, hold instead
//                                  where a write is recorded and its file not
//                                  yet touched (logs "held" there).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrin::notes_host {

struct Fault {
    QString kind;
    int times = 1; // -1: always
    QString op;    // comma-separated ops; empty: every run
    bool after = false;
    QByteArray line; // what goes to standard error

    QString key() const;
};

// The failure configured in the environment; none when unset. Throws
// std::runtime_error for a setting it doesn't understand.
std::optional<Fault> configuredFault();

// Where the firings are counted: beside the host's store, or beside what the
// host keeps of the notes folder `folder`.
QString countsFile(const QString& folder);
// Whether the fault fires for this run; counts the firing in `counts`, under
// a lock of its own. Throws std::runtime_error when it can't.
bool fires(const Fault& fault, const QString& op, const QString& counts);

// The file KESTRIN_NOTES_HOST_HOLD names; none when unset.
std::optional<QString> holdFile();
// Waits while the file exists (ten minutes at most).
void holdWhile(const QString& file);
// Whether the hold is before a write's file is touched rather than before the reply.
bool holdsAtWrite();

} // namespace kestrin::notes_host
