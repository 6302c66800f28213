#include "app/tour/TourAnchors.h"

namespace kestrin {

TourAnchors* TourAnchors::create(QQmlEngine*, QJSEngine*)
{
    TourAnchors* anchors = &instance();
    // One instance for every engine; QML must not delete it.
    QJSEngine::setObjectOwnership(anchors, QJSEngine::CppOwnership);
    return anchors;
}

TourAnchors& TourAnchors::instance()
{
    static TourAnchors* anchors = new TourAnchors;
    return *anchors;
}

void TourAnchors::mark(int step, QQuickItem* item)
{
    if (!item)
        return;
    entries_.removeIf([&](const Entry& e) { return e.item == item && e.step == step; });
    entries_.append({step, item});
    Q_EMIT changed();
}

void TourAnchors::unmark(int step, QQuickItem* item)
{
    if (entries_.removeIf([&](const Entry& e) { return e.step == step && (e.item == item || !e.item); }) > 0)
        Q_EMIT changed();
}

QQuickItem* TourAnchors::anchorOf(int step) const
{
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (it->step == step && it->item && it->item->window())
            return it->item;
    return nullptr;
}

} // namespace kestrin
