// The tool's process-wide values and its only ways out: results to standard
// output, notices to standard error, and the single error exit. Every command
// reads `policy` and `indexPath`; one process runs one command, one
// step at a time, so none of them needs a lock.
#pragma once

#include "privacy/AccessPolicy.h"

#include <QString>
#include <QStringList>

namespace kestrin::cli {

// "1.2.3"
QString toolVersion();
// "kestrin 1.2.3" followed by the help body (no final newline).
QString usageText();
// The help of one command word ("search", "s", ...): its lines of the help
// body, then a line for each option of its table those lines don't name;
// the whole usage text for a word the body has no lines for.
QString commandHelp(const QString& commandWord);

// The argument words after the program's name, without "--demo" and
// "--no-sync", for the dispatcher alone: it takes the command word off the
// front and hands the command its request (OptionTable.h).
QStringList& args();
// How many words at the front of `args` may be options: every word after a
// "--" that follows the command word is an operand (the "--" itself is not
// kept), so option lookups stop before them.
qsizetype optionWordCount();
// The access policy, loaded once at start.
// Stops the command when the policy's file can't be trusted or is damaged
// (untrustedPolicy).
const AccessPolicy& policy();
// Why the policy's file can't be trusted or read as written, and what to do,
// as the tool says it; empty when it can.
QString untrustedPolicy();
// The data folder's notes.sqlite (nothing is created to find it).
const QString& indexPath();

// The `kestrin` program this process runs a command for: kestrin-full is
// started by it with its path as the program's name (Dispatch.h). Empty in
// `kestrin` itself and in a kestrin-full started otherwise.
const QString& toolPath();
void setToolPath(const QString& path);

// Computes the values above from the process's argument words (without the
// program's name). Called once by the dispatcher before anything else.
void setUp(const QStringList& processWords);

// Writes the text and a newline to standard output, flushed at once.
void printLine(const QString& text);
// Writes the text and a newline to standard error, flushed at once; no prefix.
void notice(const QString& text);
// "kestrin: " + message (trailing blanks and line breaks dropped) on
// standard error, then exit status 1.
[[noreturn]] void fail(const QString& message);
// Flushes both streams and ends the process with the status, without waiting
// for work that may still run on other threads.
[[noreturn]] void exitProcess(int status);

} // namespace kestrin::cli
