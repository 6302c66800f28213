// The tool's top-level code: sets up the shared values, picks the command
// from the first word and runs it, then ends the process (status 0, or 1
// through `fail`). It never returns to its caller normally.
//
// The tool is two programs. `kestrin` runs the commands that need neither
// the network nor the desktop's services (read, the offline search, sync,
// the version) and links nothing else, so they start quickly; for every
// other command it becomes `kestrin-full` beside it (exec), which runs any
// command and links networking, calendars and archives too.
#pragma once

#include "cli/OptionTable.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <variant>

namespace kestrin::cli {

// How a command runs; which words name it, its options and its program are
// in its definition (CommandDefinitions.h).
struct Command {
    QString name; // its definition's name
    std::variant<std::function<void(const CommandRequest&)>, std::function<QCoro::Task<>(CommandRequest)>> run;
    // Runs before the words are parsed: a refusal that holds whatever the
    // options say (writing switched off) comes first.
    std::function<void()> gate = {};
};

// The argument words after the program's name, as the locale reads them.
// Stops the process on one that isn't valid text in it, naming it ("the
// argument to --title isn't valid text in this locale; nothing was
// written"), before anything reads the words.
QStringList argumentWords(int argc, char** argv);

// `processWords` are the argument words after the program's name: every
// command, in kestrin-full.
QCoro::Task<> dispatch(QStringList processWords);

// --- in `kestrin` itself -------------------------------------------------------
// Whether the command word of `processWords` is one `kestrin` runs itself
// (the version is printed before any set-up: see printsVersion).
bool runsInPlace(const QStringList& processWords);
bool printsVersion(const QStringList& processWords);
// Runs such a command; the others, and a search that isn't offline, go on
// in kestrin-full.
QCoro::Task<> dispatchInPlace(QStringList processWords);
// The process's own arguments, kept for handing over to kestrin-full.
void keepProcessArguments(char** argv);
// Becomes kestrin-full with the same arguments; fails when it can't.
[[noreturn]] void continueInFullTool();

// Sets up from `processWords`, then runs the command of `table` named by the
// first word (words compare exactly, case included) with the request its
// option table makes of the other words (commandOptions), or fails with an
// unknown command or a malformed option.
QCoro::Task<> runCommand(const QList<Command>& table, QStringList processWords);
// The names of the commands each program runs, for the tests that hold them
// to the definitions.
QStringList fullToolCommands();
QStringList inPlaceCommands();
void printVersion();

} // namespace kestrin::cli
