// The desktop session's kind.
#include "platform/session/DesktopSession.h"

#include <QStringList>

namespace kestrin::DesktopSession {

Kind kind(const QString& sessionType, const QString& waylandDisplay, const QString& qtPlatform, bool portal)
{
    const bool qtOnWayland = qtPlatform.startsWith(QLatin1String("wayland"));
    // Tested before the session type, so an offscreen run started inside a Wayland session still
    // gives none.
    if (!qtOnWayland && qtPlatform != QLatin1String("xcb"))
        return Kind::none;
    const QString type = sessionType.trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return Kind::wayland;
    if (type == QLatin1String("x11"))
        return Kind::x11;
    // Reached when the type is empty or another word such as "tty". With xcb, "wayland-0" as
    // display and a portal give wayland; without the portal the answer is x11.
    if (qtOnWayland || (!waylandDisplay.isEmpty() && portal))
        return Kind::wayland;
    return Kind::x11;
}

Kind current(const QString& qtPlatform, const std::function<bool()>& portal)
{
    const QString type = qEnvironmentVariable("XDG_SESSION_TYPE");
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    const bool named = type.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
                       || type.compare(QLatin1String("x11"), Qt::CaseInsensitive) == 0;
    // The order of the tests spares the portal call when the type is decisive or no display is
    // set; an empty `portal` counts as no portal.
    return kind(type, display, qtPlatform, !named && !display.isEmpty() && portal && portal());
}

bool isGnome(const QString& currentDesktop)
{
    // Whole entries are compared: "ubuntu:GNOME" matches, "GNOME-Classic" alone does not.
    return currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)
        .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

} // namespace kestrin::DesktopSession
