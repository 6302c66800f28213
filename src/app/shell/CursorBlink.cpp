#include "app/shell/CursorBlink.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace kestrin {

CursorBlink::CursorBlink(std::chrono::milliseconds timeout, QObject* parent) : QObject(parent)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    flashTime_ = hints->cursorFlashTime();
    // The desktop may change its own setting meanwhile; the flash time this
    // sets itself (none while stopped, the desktop's otherwise) is no change.
    connect(hints, &QStyleHints::cursorFlashTimeChanged, this, [this](int ms) {
        if (ms == (stopped_ ? 0 : flashTime_))
            return;
        flashTime_ = ms;
        stopped_ = false;
        if (ms > 0)
            idle_.start();
    });
    idle_.setSingleShot(true);
    idle_.setInterval(timeout);
    connect(&idle_, &QTimer::timeout, this, &CursorBlink::stop);
    // A desktop that doesn't blink the cursor has nothing to stop.
    if (flashTime_ > 0)
        idle_.start();
    QCoreApplication::instance()->installEventFilter(this);
}

CursorBlink::~CursorBlink()
{
    // The application outlives this: its cursors blink as the desktop has them.
    resume();
}

bool CursorBlink::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::FocusIn:
        if (flashTime_ > 0) {
            resume();
            idle_.start();
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlink::stop()
{
    if (stopped_ || flashTime_ <= 0)
        return;
    stopped_ = true;
    // No flash time: the text fields show their cursor and stop their timers.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CursorBlink::resume()
{
    if (!stopped_)
        return;
    stopped_ = false;
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

} // namespace kestrin
