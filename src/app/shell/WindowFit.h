// Keeps a window inside the area of its screen that windows may use (the
// screen less its panels): a window that would open past an edge moves in,
// and one taller or wider than that area shrinks to it, as far as its
// minimum size lets it.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWindow;

namespace kestrin::WindowFit {

// The window's place (its contents, `frame` the decoration around them)
// inside `available`; `minimum` is the smallest the contents may be.
QRect placed(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& available);

// The part of a screen windows may use: `available` as the platform reports
// it, less a panel's height at the top where it reports the whole screen as
// free (a Wayland compositor tells clients of no panel; it still draws one).
QRect usableArea(const QRect& screen, const QRect& available);
QRect usableArea(const QScreen* screen);

// Moves and sizes `window` to fit its screen's usable area; nothing when it
// has no screen.
void keepInside(QWindow* window);

} // namespace kestrin::WindowFit
