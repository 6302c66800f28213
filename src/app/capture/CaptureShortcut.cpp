// The Settings window's way to the global shortcut.
#include "app/capture/CaptureShortcut.h"

#include "capture/GlobalHotKey.h"

namespace kestrin {

void CaptureShortcut::registerKey() { GlobalHotKey::shared().registerKey(); }

void CaptureShortcut::unregisterKey() { GlobalHotKey::shared().unregisterKey(); }

bool CaptureShortcut::active() const { return GlobalHotKey::shared().state() == GlobalHotKey::State::active; }

} // namespace kestrin
