// The help window's size check.
#include "app/help/HelpWindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace kestrin::HelpWindowFit {

// A frame exactly at a limit is left alone. On a 1200 × 900 area the limits are 960 and 765; on
// 1920 × 1080 the caps of 1100 and 820 apply.
bool tooLarge(QSize frame, QSize visible)
{
    return frame.width() > std::min(0.8 * visible.width(), 1100.0)
           || frame.height() > std::min(0.85 * visible.height(), 820.0);
}

void keepOnScreen()
{
    QWindow* window = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName().startsWith(QLatin1String("help"))) {
            window = w;
            break;
        }
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    if (!tooLarge(window->frameGeometry().size(), visible.size()))
        return;
    window->resize(kDefaultSize);
    // Measured again after the resize: half the frame, decorations included, is taken from the
    // centre to get the top-left corner.
    const QSize frame = window->frameGeometry().size();
    window->setFramePosition(visible.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

} // namespace kestrin::HelpWindowFit
