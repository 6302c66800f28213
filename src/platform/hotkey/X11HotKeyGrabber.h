// Ctrl+Alt+Super+N grabbed on the X11 root window: the key is taken with every
// combination of NumLock and CapsLock, so the shortcut works whichever of them
// is on, over a connection of our own whose presses are read from the main
// thread's event loop. A grab another client holds fails with BadAccess (10).
#pragma once

#include "capture/HotKeyGrabber.h"

#include <QByteArray>
#include <QList>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace kestrin {

class X11HotKeyGrabber final : public HotKeyGrabber {
public:
    // The display to use; empty for $DISPLAY.
    explicit X11HotKeyGrabber(QByteArray display = {});
    ~X11HotKeyGrabber() override;

    void listen(std::function<void()> pressed) override;
    void stopListening() override;
    void grab(std::function<void(const Result&)> done) override { done(take()); }
    void release() override;
    QString place() const override;

    // BadAccess: another client holds the combination.
    static constexpr int kBadAccess = 10;

private:
    bool connect();
    Result take();
    void readEvents();
    // The four lock combinations added to Control+Mod1+Mod4.
    QList<quint16> modifierSets() const;

    QByteArray display_;
    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint8 keycode_ = 0;
    quint16 numLockMask_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> pressed_;
    bool grabbed_ = false;
};

} // namespace kestrin
