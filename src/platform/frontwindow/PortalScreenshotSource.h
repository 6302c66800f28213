// What the user is looking at on a Wayland desktop, where no program may read
// another's window: the desktop portal's Screenshot interface
// (org.freedesktop.portal.Screenshot) takes the picture, asking the user
// first where the desktop wants that (its own dialog). Wayland names no front
// window either, so the front "application" is the screen, unnamed. Blocking:
// call it off the main thread, which must keep running (the answer comes as a
// signal).
#pragma once

#include "capture/WindowSource.h"

#include <QDBusConnection>

namespace kestrin {

class PortalScreenshotSource final : public WindowSource {
public:
    // The bus the portal is on; how long the user may take in its dialog.
    explicit PortalScreenshotSource(QDBusConnection bus = QDBusConnection::sessionBus(), int timeLimitMs = 120000);

    std::optional<FrontApp> frontApp() override;
    // The portal's picture at its own pixel size (only made smaller to the
    // snapshot's largest side); `pid` is not used.
    std::optional<CapturedImage> snapshotWindow(qint64 pid) override;

    // Whether the session's portal offers screenshots.
    static bool offered(QDBusConnection bus = QDBusConnection::sessionBus());

private:
    QDBusConnection bus_;
    int timeLimitMs_;
};

} // namespace kestrin
