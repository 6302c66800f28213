// Readers of the application's launch arguments for the developer, demo and
// test modes: the value after a flag, a number, the --size window size and the
// --tour step. The argument list is the process's own (program path first),
// read once. The *In forms take an explicit list, for tests.
#pragma once

#include "app/shell/TourStep.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin::DevModes {

const QStringList& arguments();

// A switch is present when any whole argument equals it.
bool hasFlag(const QString& flag);
std::optional<QString> value(const QString& flag);
std::optional<double> number(const QString& flag);
QSizeF windowSize();
std::optional<TourStep> tourStep();

bool hasFlagIn(const QStringList& args, const QString& flag);
// The argument after the flag's first occurrence; none when absent or last.
std::optional<QString> valueIn(const QStringList& args, const QString& flag);
std::optional<double> numberIn(const QStringList& args, const QString& flag);
// --size WxH: pieces split at "x", empty and non-numeric pieces dropped;
// exactly two numbers give the size, anything else 1000 × 700.
QSizeF windowSizeIn(const QStringList& args);
std::optional<TourStep> tourStepIn(const QStringList& args);

// strtod in the C locale over the whole text, no leading white space.
std::optional<double> parseNumber(const QString& text);

// The first of the arguments (after the program's path, Qt's own options
// already taken out by the application object) that reads as an option the
// application doesn't take: "--quit", "-x"; the values of its options are
// never judged ("--ask -5 degrees"). None when every one is known.
std::optional<QString> unknownOptionIn(const QStringList& argumentsAfterProgram);

} // namespace kestrin::DevModes

namespace kestrin {
class KestrinApp;
}

namespace kestrin::DevModes {

// --test-capture-closed: closes the main windows, then 1.5 s later hands the
// capture centre a text capture, which must bring a main window back.
void testCaptureClosed(KestrinApp& app);
// --test-snap: logs two captures of the front window, then ends the process.
QCoro::Task<> testSnap();

// Prints "relaunching pid N" and starts the application again (--test-relaunch).
void testRelaunch();

// Looks at the launch arguments for the developer and test switches and
// schedules each one's handler on the main thread; returns at once.
void start(KestrinApp& app);

} // namespace kestrin::DevModes
