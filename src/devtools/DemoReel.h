// The demo reel: a scripted, timed walk through the application for screen
// recordings, only in demo mode and only with one of the reel switches
// (--reel-settings, --reel-capture IMAGE, --reel-reminders, --reel-insights,
// --reel). Its commands go out as the Kestrin.demoReel notification ("do" =
// action, "arg" = argument) to the main window, Home and Insights. For a
// program watching the run, the main reel creates "reel-ready" in the data
// folder once Discover has its results, writes the times of its steps to
// "reel-marks.json" and prints "REEL START <t>" and "REEL DONE <t>".
// Everything here runs on the main thread.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin::DemoReel {

// Starts the reel the launch arguments ask for (demo mode only); at most one
// per process. Returns at once.
void start();
// The reel a list of arguments starts: "settings", "capture", "reminders",
// "insights", "main", or empty. The capture reel needs a readable image.
QString chosenReel(const QStringList& arguments);

void post(const QString& action, const QString& argument);

// Kept equal to the main window's conversation busy flag.
bool chatBusy();
void setChatBusy(bool busy);

// Where "reel-ready" and "reel-marks.json" go: the data folder, unless a
// test pointed it elsewhere (an empty path restores the data folder).
QString filePath(const QString& name);
void setFolder(const QString& folder);

// The time origin of the marks, and the marks in seconds since it.
QDateTime startedAt();
const QMap<QString, double>& marks();
// Sets the origin to now and forgets the marks (the main reel, once).
void restartMarks();
// Records a mark and rewrites "reel-marks.json" in the data folder.
void mark(const QString& name);

// Gives the widest visible window over 600 wide a 1600 × 900 frame centred
// on its screen and brings it to the front.
void placeWindow();

// "REEL START <seconds since 1970>" / "REEL DONE …", with a shortest decimal
// that reads back to the same double, ".0" kept on whole numbers.
QString timeLine(const QString& prefix, double secondsSince1970);
QString shortestDecimal(double value);

// How the reel spends time: its pauses go through here, so tests can run a
// script without its minutes of waiting. The default sleeps.
using Pause = std::function<QCoro::Task<>(double seconds)>;
void setPause(Pause pause); // an empty one restores sleeping
QCoro::Task<> pause(double seconds);
// Posts `action` with each longer prefix of `text` (by characters as shown),
// pausing 0.055 s after each.
QCoro::Task<> type(QString action, QString text);
// Pauses 0.25 s while `condition` holds, at most `rounds` times (the same
// limit of time when the pauses are shortened).
QCoro::Task<> waitWhile(std::function<bool()> condition, int rounds);

} // namespace kestrin::DemoReel
