// The developer, demo and test modes, wired into the application from above:
// the application knows nothing of them. The program's main calls wireInto
// before launch; test programs that show windows without the application
// object call wireObservers.
#pragma once

namespace kestrin {

class KestrinApp;

namespace DevTools {

// The modes start during `app`'s launch, and the reel sees the conversation's busy state.
void wireInto(KestrinApp& app);
// Qt's line that the platform can't raise a window is dropped (the offscreen
// platform says it at every window shown); every other message goes on.
void quietPlatformNoise();
// The reel's view of the conversation's busy state alone.
void wireObservers();

} // namespace DevTools
} // namespace kestrin
