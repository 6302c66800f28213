// Waiting for items that glide into place (the tour's card and ring): a
// condition on frames drawn, not a fixed time.
#pragma once

#include "app/support/ViewProbe.h"

#include <QElapsedTimer>
#include <QList>
#include <QQuickItem>
#include <QRectF>

#include <algorithm>

#include <gtest/gtest.h>

namespace kestrin::test {

// Waits until the items hold still: the same place and size over `frames`
// frames drawn one after another, so a glide of their geometry has ended.
// Fails the test past the bound.
inline bool waitForStill(ViewProbe& probe, const QList<QQuickItem*>& items, int frames = 6, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QList<QRectF> last;
    int same = 0;
    while (same < frames && clock.elapsed() < timeoutMs) {
        if (!probe.waitForFrame(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            return false;
        QList<QRectF> now;
        for (const QQuickItem* item : items)
            now.append(ViewProbe::sceneRect(item));
        same = now == last ? same + 1 : 0;
        last = now;
    }
    if (same < frames)
        ADD_FAILURE() << "the items did not hold still within " << timeoutMs << " ms";
    return same >= frames;
}

} // namespace kestrin::test
