// The capture layer follows the session the person logged into, never only
// the display backend Qt loaded: a Wayland session without Qt's Wayland
// plugin (Qt on XWayland) is still served by the portal and GNOME's
// settings, where an X11 grab would see no key pressed in a Wayland window.
#include "platform/session/DesktopSession.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using Kind = DesktopSession::Kind;

TEST(DesktopSession, TheSessionChoosesTheLayer)
{
    struct Case {
        const char* name;
        QString sessionType;
        QString waylandDisplay;
        QString qtPlatform;
        bool portal;
        Kind kind;
    };
    const Case cases[] = {
        {"Wayland, Qt on Wayland", "wayland", "wayland-0", "wayland", true, Kind::wayland},
        {"Wayland, Qt on XWayland (no qt6-wayland)", "wayland", "wayland-0", "xcb", true, Kind::wayland},
        {"Wayland, Qt on XWayland, no portal", "wayland", "wayland-0", "xcb", false, Kind::wayland},
        {"Wayland, Qt's EGL backend", "Wayland", "wayland-0", "wayland-egl", true, Kind::wayland},
        {"X11", "x11", "", "xcb", false, Kind::x11},
        {"X11 with a portal running", "x11", "", "xcb", true, Kind::x11},
        {"no session type, a Wayland display and a portal", "", "wayland-1", "xcb", true, Kind::wayland},
        {"no session type, a Wayland display, no portal", "", "wayland-1", "xcb", false, Kind::x11},
        {"no session type, X only", "", "", "xcb", true, Kind::x11},
        {"no session type, Qt on Wayland", "", "wayland-1", "wayland", false, Kind::wayland},
        {"a terminal's tty session, X forwarded", "tty", "", "xcb", false, Kind::x11},
        {"offscreen (tests, snapshots)", "wayland", "wayland-0", "offscreen", true, Kind::none},
        {"minimal", "x11", "", "minimal", false, Kind::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopSession::kind(c.sessionType, c.waylandDisplay, c.qtPlatform, c.portal), c.kind) << c.name;
}

TEST(DesktopSession, GnomeIsFoundInTheDesktopList)
{
    EXPECT_TRUE(DesktopSession::isGnome("GNOME"));
    EXPECT_TRUE(DesktopSession::isGnome("ubuntu:GNOME"));
    EXPECT_TRUE(DesktopSession::isGnome("gnome"));
    EXPECT_FALSE(DesktopSession::isGnome("KDE"));
    EXPECT_FALSE(DesktopSession::isGnome("GNOME-Flashback-not"));
    EXPECT_FALSE(DesktopSession::isGnome(""));
}

} // namespace
} // namespace kestrin
