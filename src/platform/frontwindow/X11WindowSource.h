// The desktop's windows on X11: the front application from _NET_ACTIVE_WINDOW,
// else the stacking order of _NET_CLIENT_LIST_STACKING; each window's process
// (_NET_WM_PID), application (WM_CLASS) and title (_NET_WM_NAME); and a
// window's picture read from the X server (GetImage on the client window, as
// QScreen::grabWindow does on X11), so it works whatever Qt platform the
// program runs on. A browser's page address comes from the accessibility bus
// (AtspiPageAddress). Own connection, guarded by a lock: any thread.
#pragma once

#include "capture/WindowSource.h"
#include "platform/frontwindow/AtspiPageAddress.h"

#include <QByteArray>
#include <QMutex>

#include <memory>

namespace kestrin {

class X11WindowSource final : public WindowSource {
public:
    // `display` empty: $DISPLAY. `ownPid`: this program's process, whose
    // windows never count (0: this process).
    explicit X11WindowSource(QByteArray display = {}, qint64 ownPid = 0);
    ~X11WindowSource() override;

    std::optional<FrontApp> frontApp() override;
    std::optional<CapturedImage> snapshotWindow(qint64 pid) override;
    PageAddress pageAddress(const FrontApp& app) override;

    // Application names (WM_CLASS class, lower case) of the web browsers.
    static bool isBrowser(const QString& wmClass);

private:
    struct Connection;
    // Opens the connection on first use; false without a display. Lock held.
    bool connected();
    QMutex lock_;
    QByteArray display_;
    qint64 ownPid_;
    std::unique_ptr<Connection> x_;
    QMutex addressLock_;
    std::unique_ptr<AtspiPageAddress> addresses_;
};

} // namespace kestrin
