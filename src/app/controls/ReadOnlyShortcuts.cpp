/*
 * Sits as an event filter in front of the target, so a shortcut override is judged here before the
 * text sees it. setTarget takes the filter off the old item before putting it on the new one.
 */
#include "app/controls/ReadOnlyShortcuts.h"

#include <QKeyEvent>

namespace kestrin {

void ReadOnlyShortcuts::setTarget(QQuickItem* item)
{
    if (target_ == item)
        return;
    if (target_)
        target_->removeEventFilter(this);
    target_ = item;
    if (target_)
        target_->installEventFilter(this);
    Q_EMIT targetChanged();
}

bool ReadOnlyShortcuts::keeps(const QKeyEvent& event)
{
    return event.matches(QKeySequence::Copy) || event.matches(QKeySequence::SelectAll);
}

bool ReadOnlyShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_ && event->type() == QEvent::ShortcutOverride && !keeps(*static_cast<QKeyEvent*>(event))) {
        // Not overridden: the shortcut map tries the window's shortcuts.
        event->ignore();
        // True ends delivery here; otherwise the text would still get the event and accept it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestrin
