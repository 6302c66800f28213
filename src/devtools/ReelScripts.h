// The five demo reels, each a fixed sequence of pauses, posts, typed text,
// waits, marks and calls into the capture centre, the reminders store and
// Discover. Each runs once, on the main thread, and leaves the application
// running as it left it.
#pragma once

#include "capture/CaptureInput.h"

#include <qcoro/qcorotask.h>

namespace kestrin::ReelScripts {

// The question the main reel types into Home, and the search it types.
inline constexpr const char* kQuestion = "Why did I drop the monthly subscription?";
inline constexpr const char* kSearch = "pricing";

QCoro::Task<> settingsReel();
QCoro::Task<> captureReel(CapturedImage image);
QCoro::Task<> remindersReel();
QCoro::Task<> insightsReel();
QCoro::Task<> mainReel();

} // namespace kestrin::ReelScripts
