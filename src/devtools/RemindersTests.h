// The reminders self-tests of the developer modes: --reminders-selftest runs
// the store's rules against the sample reminders (demo mode only), and
// --reminders-livetest runs them against the reminders folder in a list of
// its own that it removes afterwards. Each prints one "PASS"/"FAIL" line per
// check and a summary, then ends the process with its status.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kestrin::DevModes {

QCoro::Task<> remindersSelfTest();
QCoro::Task<> remindersLiveTest();

// The summary line: "ALL PASS", or "<n> FAILED".
QString summaryLine(int failures);

} // namespace kestrin::DevModes
