// The waits the programs make on purpose, read in one place: the index's busy
// timeout, the pause before a busy notes store is tried again, the demo
// reel's pauses and the developer modes' delays. Tests set
// KESTRIN_TIME_SCALE (a number above 0 and at most 1) to shorten them all by
// that factor; unset or anything else, every wait is as designed.
#pragma once

namespace kestrin::Pace {

// How long SQLite waits for another connection's write lock before it gives
// up with "database is locked", unscaled.
inline constexpr int kBusyTimeoutMs = 8000;

// KESTRIN_TIME_SCALE, read once; 1 when unset or out of range.
double scale();
// Sets the scale from here on, for a test of code that runs in the test's own
// process; anything out of range puts back the waits as designed.
void setScale(double factor);
// `ms` times the scale, at least 1 for a wait that isn't 0.
int scaled(int ms);
// `seconds` times the scale.
double scaledSeconds(double seconds);

} // namespace kestrin::Pace
