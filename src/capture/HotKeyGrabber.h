// The desktop's side of the global capture shortcut: taking the key
// combination for this program alone and reporting each press. GlobalHotKey
// drives it; the X11 grabber (platform/hotkey) is the real one.
#pragma once

#include <QString>

#include <functional>

namespace kestrin {

class HotKeyGrabber {
public:
    struct Result {
        // 0 when the shortcut is ours; otherwise the desktop's error code.
        int status = 0;
        // Why it failed when that is not "someone else holds it" (a desktop
        // without global shortcuts); empty otherwise.
        QString reason;
    };

    virtual ~HotKeyGrabber() = default;

    // Starts receiving presses; `pressed` may be called on any thread, once
    // per press, until release().
    virtual void listen(std::function<void()> pressed) = 0;
    virtual void stopListening() = 0;
    // Takes the combination.
    virtual Result grab() = 0;
    virtual void release() = 0;
};

} // namespace kestrin
