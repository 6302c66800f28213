// Keeps a window inside the area of its screen that windows may use (the
// screen less its panels): a window that would open past an edge moves in,
// and one taller or wider than that area shrinks to it, as far as its
// minimum size lets it.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWindow;

namespace kestrin::WindowFit {

// The window's place (its contents, `frame` the decoration around them)
// inside `available`; `minimum` is the smallest the contents may be.
QRect placed(const QRect& geometry, const QMargins& frame, const QSize& minimum, const QRect& available);

// Moves and sizes `window` so; nothing when it has no screen.
void keepInside(QWindow* window);

} // namespace kestrin::WindowFit
