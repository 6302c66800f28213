// The hover hint's timing.
#include "app/controls/HoverHintModel.h"

#include <QTimer>

namespace kestrin {

void HoverHintModel::setHovering(bool on)
{
    if (on == hovering_)
        return;
    hovering_ = on;
    Q_EMIT hoveringChanged();
    if (on) {
        // Passing this as the context drops a pending wait when the model is destroyed. The lambda
        // reads hovering_ when the wait ends, not when it began.
        QTimer::singleShot(kDelayMs, this, [this] {
            if (hovering_)
                setShown(true);
        });
    } else {
        setShown(false);
    }
}

void HoverHintModel::setShown(bool on)
{
    if (on == shown_)
        return;
    shown_ = on;
    Q_EMIT shownChanged();
}

} // namespace kestrin
