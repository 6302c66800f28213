// The desktop's side of the global capture shortcut: taking the key
// combination for this program alone and reporting each press. GlobalHotKey
// drives it; the X11 grabber and the desktop portal's global shortcuts
// (platform/hotkey) are the real ones.
#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace kestrin {

class HotKeyGrabber {
public:
    struct Result {
        Result(int status = 0, QString reason = {}, QString binding = {})
            : status(status), reason(std::move(reason)), binding(std::move(binding))
        {
        }

        // 0 when the shortcut is ours; otherwise the desktop's error code.
        int status = 0;
        // Why it failed when that is not "someone else holds it" (a desktop
        // without global shortcuts); empty otherwise.
        QString reason;
        // The keys it is bound to as the person reads them ("Ctrl+Alt+Super+N"),
        // when the desktop may bind it to others (the person rebound it);
        // empty: the combination asked for.
        QString binding;
    };

    // The combination asked for.
    static QString preferredBinding() { return QStringLiteral("Ctrl+Alt+Super+N"); }

    // The reason given where the desktop has no way to take a global shortcut.
    static QString noGlobalShortcuts();

    virtual ~HotKeyGrabber() = default;

    // Starts receiving presses; `pressed` may be called on any thread, once
    // per press, until release().
    virtual void listen(std::function<void()> pressed) = 0;
    virtual void stopListening() = 0;
    // Takes the combination; `done` gets the outcome once, on the main thread,
    // either before grab returns or later (a desktop may ask the person
    // first). Never after release() or the grabber's end.
    virtual void grab(std::function<void(const Result&)> done) = 0;
    // Lets go of the combination, or gives up an attempt still under way.
    virtual void release() = 0;
    // Where the desktop keeps the shortcut while it is ours, as the user can
    // find it ("taken from the X11 display while Kestrin runs").
    virtual QString place() const = 0;
    // `lost` is called on the main thread when the desktop takes back a
    // combination that was ours (a portal that ends its session). Grabbers
    // whose desktop never does so ignore it.
    virtual void onLost(std::function<void()> lost) { (void)lost; }
};

} // namespace kestrin
