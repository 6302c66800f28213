#include "app/shell/WindowFit.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace kestrin::WindowFit {

QRect placed(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& available)
{
    if (!available.isValid())
        return geometry;
    // The room for the contents once the decoration is drawn.
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    const QSize size(std::max(minimum.width(), std::min(geometry.width(), room.width())),
                     std::max(minimum.height(), std::min(geometry.height(), room.height())));
    // Inside on the right and bottom, then on the left and top: a window
    // larger than the area keeps its title bar on screen.
    int x = std::min(geometry.x(), available.right() + 1 - frame.right() - size.width());
    int y = std::min(geometry.y(), available.bottom() + 1 - frame.bottom() - size.height());
    x = std::max(x, available.left() + frame.left());
    y = std::max(y, available.top() + frame.top());
    return QRect(QPoint(x, y), size);
}

QRect usableArea(const QRect& screen, const QRect& available)
{
    // Taller than the panels desktops draw (weston's and GNOME's 32, Plasma's 44).
    constexpr int unreportedPanel = 48;
    if (available != screen || available.height() <= 2 * unreportedPanel)
        return available;
    return available.adjusted(0, unreportedPanel, 0, 0);
}

QRect usableArea(const QScreen* screen)
{
    return screen ? usableArea(screen->geometry(), screen->availableGeometry()) : QRect();
}

void keepInside(QWindow* window)
{
    if (!window || !window->screen())
        return;
    const QRect now = window->geometry();
    const QRect next = placed(now, window->frameMargins(), window->minimumSize(), usableArea(window->screen()));
    if (next.size() != now.size())
        window->resize(next.size());
    if (next.topLeft() != now.topLeft())
        window->setPosition(next.topLeft());
}

} // namespace kestrin::WindowFit
