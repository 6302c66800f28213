// --startup-report: the start-up figures of one launch, for the start-up
// benchmark. Prints "first-frame" once the first main window has drawn its
// first frame, then, --settle seconds (3 by default) after the notes are
// loaded, "notes N" and "resident-kib N" (memory at rest), and ends the
// program.
#pragma once

namespace kestrin {
class KestrinApp;
}

namespace kestrin::StartupReport {

void start(KestrinApp& app, double settleSeconds);

} // namespace kestrin::StartupReport
