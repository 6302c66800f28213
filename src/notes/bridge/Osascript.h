// The scripting host that carries our scripts to Apple Notes: which program
// stands for osascript here, and one run of it. On a Mac that is
// /usr/bin/osascript; elsewhere our stand-in kestrin-notes-host beside our
// programs; KESTRIN_OSASCRIPT names another program (tests, odd installs).
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrin::Osascript {

// The program to start, read afresh on each call.
QString program();
// Whether that program is the system's osascript, whose notes application
// has a window that can show a note; our notes host has none.
bool showsNotesWindow();

struct Result {
    int exitCode = 0; // a crash counts as a failure (-1)
    int signal = 0;   // the signal that ended it, when one did
    QString program;  // the program that ran
    QByteArray out;
    QByteArray err;
};

// Starts program() with `arguments` (environment and working folder
// inherited), reads both pipes to the end and waits for the exit, on a worker
// thread of its own and without a time limit. With `input` the program reads
// those bytes on its standard input (then its end); without, it inherits ours.
// A program that can't be started throws NotesError with the system's reason.
QCoro::Task<Result> run(QStringList arguments, std::optional<QByteArray> input = std::nullopt);

// Takes standard output piece by piece as it arrives, on the script's thread,
// then an empty piece once it has ended.
using OutputReader = std::function<void(QByteArrayView)>;
// As run() without input, but standard output goes to `reader` while the
// program writes it, rather than into Result::out (left empty), so a long
// reply can be taken in while the rest is still coming. The reader sees every
// byte, in order, and the end, before the task ends; it must not throw.
QCoro::Task<Result> runReading(QStringList arguments, OutputReader reader);

// Standard error as text, or "The notes store failed" when it isn't valid UTF-8.
QString errorText(const QByteArray& err);
// Why a failed run failed: its standard error as errorText gives it, or, when
// it said nothing, how it ended and which program it was ("the notes host
// stopped (exit 3): /usr/lib/kestrin/kestrin-notes-host", "the notes host was
// killed by signal 9: ...").
QString failureText(const Result& result);

} // namespace kestrin::Osascript
