// Keeps the help window on its screen: a window restored wider than
// min(0.8 × the screen's visible width, 1100) or taller than
// min(0.85 × its visible height, 820) goes back to 900 × 680, centred.
#pragma once

#include <QRect>
#include <QSize>

class QWindow;

namespace kestrin::HelpWindowFit {

inline constexpr QSize kDefaultSize{900, 680};

bool tooLarge(QSize frame, QSize visible);
// The first window whose object name begins with "help" (none: nothing to do),
// checked against its screen (else the primary screen).
void keepOnScreen();

} // namespace kestrin::HelpWindowFit
