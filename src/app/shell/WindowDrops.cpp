// The main window's drop target: the dropped items, pictures included.
#include "app/shell/WindowDrops.h"

#include "app/shell/WindowState.h"

#include <QDropEvent>
#include <QEvent>
#include <QMimeData>

#include <utility>

namespace kestrin {

WindowDrops::WindowDrops(WindowState& state, QObject* parent) : QObject(parent), state_(state) {}

WindowDrops::~WindowDrops()
{
    if (window_)
        window_->removeEventFilter(this);
}

void WindowDrops::setWindow(QQuickWindow* window)
{
    if (window_ == window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    // Before the window's own handling: the drop's data is read on its way
    // to the items, and the event goes on unchanged.
    if (window_)
        window_->installEventFilter(this);
    Q_EMIT windowChanged();
}

void WindowDrops::take()
{
    QList<CaptureProvider> providers = std::exchange(dropped_, {});
    state_.captureDrop(std::move(providers));
}

bool WindowDrops::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the window is destroyed its events still pass
    // here, and comparing with window_ casts the half-destroyed QWindow.
    if (event->type() == QEvent::Drop && watched == window_) {
        const QMimeData* data = static_cast<QDropEvent*>(event)->mimeData();
        dropped_ = data ? providersFrom(*data) : QList<CaptureProvider>{};
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrin
