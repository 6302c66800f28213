// --startup-report: the start-up figures of one launch, for the start-up
// benchmark. Prints "first-frame" once the first main window has drawn its
// first frame; "cpu-ms N", the processor time of all threads in the
// `cpuWindowSeconds` after that frame; and, once the notes are loaded and the
// memory has settled (at least 10 s after the process started, no change
// for `quietSeconds`), "notes N" and "resident-kib N". Ends the program once
// all are printed.
#pragma once

namespace kestrin {
class KestrinApp;
}

namespace kestrin::StartupReport {

void start(KestrinApp& app, double quietSeconds, double cpuWindowSeconds);

} // namespace kestrin::StartupReport
