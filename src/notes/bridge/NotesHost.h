// The notes host: the program that serves the notes library, and one run of
// it. The program is kestrin-notes-host beside our programs; KESTRIN_NOTES_HOST
// names another (tests, odd installs). Each run takes one request, a JSON
// object {"op": ..., arguments...} on standard input, and answers with one
// JSON value and a line feed on standard output (status 0), or one
// NotesHostError line on standard error (status 1). The ops, their arguments,
// replies and failures are listed in ARCHITECTURE.md ("The notes host's
// requests").
#pragma once

#include "notes/bridge/NotesHostError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrin::NotesHost {

// The program to start, read afresh on each call.
QString program();

// How long one run may take before it is ended as hung: a request about
// one note, or a few (2 minutes), and a read of the whole library (10
// minutes, for a first read of a large folder on a slow disk).
// KESTRIN_TIME_SCALE shortens both in tests.
inline constexpr std::chrono::seconds kRunLimit{120};
inline constexpr std::chrono::seconds kReadAllLimit{600};

struct Result {
    int exitCode = 0; // a crash counts as a failure (-1)
    int signal = 0;   // the signal that ended it, when one did
    QString program;  // the program that ran
    QByteArray out;
    QByteArray err;
    // Ended by us after its time limit (exitCode -1): how long it was given.
    std::optional<std::chrono::seconds> endedAfter;
};

// Starts program() with `request` on its standard input (then its end;
// environment and working folder inherited), reads both pipes to the end and
// waits for the exit, on a worker thread of its own. A run still going after
// kRunLimit is killed and reported as ended (Result::endedAfter). A program
// that can't be started throws NotesError with the system's reason.
QCoro::Task<Result> run(QByteArray request);

// Takes standard output piece by piece as it arrives, on the run's thread,
// then an empty piece once it has ended.
using OutputReader = std::function<void(QByteArrayView)>;
// As run(), but standard output goes to `reader` while the program writes it,
// rather than into Result::out (left empty), so a long reply can be taken in
// while the rest is still coming; the limit is kReadAllLimit. The reader sees
// every byte, in order, and the end, before the task ends; it must not throw.
QCoro::Task<Result> runReading(QByteArray request, OutputReader reader);

// The failure a failed run reported, by kind; none when it said nothing the
// host's way (a crash, another program's words).
std::optional<NotesHostError> failureOf(const Result& result);

// Standard error as text, or "The notes store failed" when it isn't valid UTF-8.
QString errorText(const QByteArray& err);
// Why a failed run failed, for one that reported no NotesHostError: its
// standard error as errorText gives it, or, when it said nothing, how it
// ended and which program it was ("the notes host stopped (exit 3):
// /usr/lib/kestrin/kestrin-notes-host", "the notes host was killed by
// signal 9: ..."). A run ended after its limit says so, whatever it wrote:
// "the notes host didn't answer in 2 minutes and was ended: ...".
QString failureText(const Result& result);

} // namespace kestrin::NotesHost
