/*
 * Keeps the marks in a list, oldest first, each tying a tour step to an item. Lookups check the
 * items as they are now and pass over those destroyed or, when choosing an anchor, in no window.
 * So an earlier mark takes over again when a later one drops out.
 */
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

void TourAnchors::mark(int step, QQuickItem* item, bool pointsAt)
{
    if (!item)
        return;
    // Marking the same pair again moves it to the end, where it wins, and drops its old keep-clear
    // items.
    entries_.removeIf([&](const Entry& e) { return e.item == item && e.step == step; });
    entries_.append({step, item, {}, pointsAt});
    Q_EMIT changed();
}

void TourAnchors::unmark(int step, QQuickItem* item)
{
    // Entries of this step whose item is already destroyed go too, since their pointer no longer
    // matches any item.
    if (entries_.removeIf([&](const Entry& e) { return e.step == step && (e.item == item || !e.item); }) > 0)
        Q_EMIT changed();
}

void TourAnchors::keepClear(int step, QQuickItem* item, QQuickItem* beside)
{
    if (!beside)
        return;
    for (Entry& e : entries_)
        if (e.step == step && e.item == item && !e.keepClear.contains(beside))
            e.keepClear.append(beside);
    Q_EMIT changed();
}

const TourAnchors::Entry* TourAnchors::entryOf(int step) const
{
    // Walked backwards, so the newest usable mark is found first.
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (it->step == step && it->pointsAt && it->item && it->item->window())
            return &*it;
    return nullptr;
}

QQuickItem* TourAnchors::anchorOf(int step) const
{
    const Entry* entry = entryOf(step);
    return entry ? entry->item.data() : nullptr;
}

QObjectList TourAnchors::keepClearOf(int step) const
{
    QObjectList items;
    if (const Entry* entry = entryOf(step))
        for (const QPointer<QQuickItem>& beside : entry->keepClear)
            if (beside)
                items.append(beside.data());
    return items;
}

QObjectList TourAnchors::clearOf(int step) const
{
    QObjectList items;
    for (const Entry& e : entries_)
        if (e.step == step && !e.pointsAt && e.item && e.item->window())
            items.append(e.item.data());
    return items;
}

} // namespace kestrin
