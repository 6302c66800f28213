// The scripted demo reel's side of the main window: its commands go out as
// the Kestrin.demoReel notification ("do" = action, "arg" = argument), and the
// process-wide flag it reads to wait until an answer is complete.
#pragma once

#include <QString>

namespace kestrin::DemoReel {

void post(const QString& action, const QString& argument);

// Kept equal to the main window's conversation busy flag (main thread only).
bool chatBusy();
void setChatBusy(bool busy);

} // namespace kestrin::DemoReel
