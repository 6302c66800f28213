// Precise pauses.
#include "notes/bridge/Pause.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace kestrin {

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // Started before the wait, because awaiting a timer that isn't active returns at once instead
    // of pausing.
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace kestrin
