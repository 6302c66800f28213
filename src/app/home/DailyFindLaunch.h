// Puts the daily find to work in the application: the desktop notifier is
// installed, a click on a find brings the main window forward and opens the
// note, and a find scheduled before the last quit is armed again.
#pragma once

namespace kestrin {

class KestrinApp;

namespace DailyFindLaunch {
void start(KestrinApp& app);
} // namespace DailyFindLaunch

} // namespace kestrin
