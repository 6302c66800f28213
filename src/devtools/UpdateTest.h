// --update-test: runs the self-updater once, end to end, against the feed
// (--update-feed URL) and key (--update-key) named on the command line: one
// user-initiated check and, when an update is offered, the install up to the
// hand-off to the installer script. Prints what happened and ends the process:
//   0  offered and handed off        1  offered, install refused or failed
//   2  not offered, up to date       3  not offered, anything else
#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class Updater;

namespace UpdateTest {

using Print = std::function<void(const QString& line)>;
using Exit = std::function<void(int status)>;

// Looks at `arguments`; with --update-test, a feed that is a URL and a key,
// schedules the test on the main thread and returns true.
bool start(const QStringList& arguments);

// The test on a given updater (its relaunch turned off and its terminate
// replaced here); ends through `exit` on every outcome.
QCoro::Task<void> run(Updater& updater, Print print, Exit exit);

} // namespace UpdateTest
} // namespace kestrin
