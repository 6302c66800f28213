// Which desktop layer serves captures and the capture shortcut: the session
// the person logged into, not the display backend Qt happened to load. A
// GNOME or Plasma Wayland session without Qt's Wayland plugin runs Kestrin
// through XWayland, where an X11 key grab only sees keys pressed in other
// XWayland windows and an X11 picture shows none of the Wayland windows: it
// is still a Wayland session, served by the portal and GNOME's settings.
#pragma once

#include <QString>

#include <functional>

namespace kestrin {

namespace DesktopSession {

enum class Kind {
    none,    // no desktop (offscreen, minimal: tests, snapshots)
    x11,     // an X11 session: Kestrin grabs the key and reads windows itself
    wayland, // a Wayland session: the desktop portal and the desktop's settings
};

// `sessionType`: XDG_SESSION_TYPE; `waylandDisplay`: WAYLAND_DISPLAY;
// `qtPlatform`: Qt's windowing platform ("xcb", "wayland", "offscreen");
// `portal`: the desktop portal answers on the session bus. A session that
// names no type (a terminal's environment, a nested compositor) is Wayland
// when a Wayland display is there and Qt or the portal uses it.
Kind kind(const QString& sessionType, const QString& waylandDisplay, const QString& qtPlatform, bool portal);

// The same from this process's environment; `portal` is asked only when the
// session names no type.
Kind current(const QString& qtPlatform, const std::function<bool()>& portal);

// Whether XDG_CURRENT_DESKTOP (a list such as "ubuntu:GNOME") names GNOME.
bool isGnome(const QString& currentDesktop);

} // namespace DesktopSession

} // namespace kestrin
