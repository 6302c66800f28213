// The keyboard's way through a drawn view: Tab (or Shift+Tab) pressed again
// and again, and at each stop the control that holds the keyboard, by object
// name, with whether its focus ring shows.
#pragma once

#include "app/support/ViewProbe.h"

#include <QQuickItem>
#include <QStringList>
#include <QTest>

namespace kestrin::test {

struct FocusStop {
    QQuickItem* item = nullptr;
    QString name;
    bool ring = false;
};

// The control that holds the keyboard: the focused item, or the nearest item
// above it with a name (a field's inner editor stands for its field).
inline QQuickItem* focusedControl(QQuickWindow& window)
{
    QQuickItem* item = window.activeFocusItem();
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    return item;
}

// The focus rings drawn in the window: items named "focusRing" that show.
inline QList<QQuickItem*> ringsShown(const ViewProbe& probe)
{
    QList<QQuickItem*> out;
    for (QQuickItem* ring : probe.items(QStringLiteral("focusRing")))
        if (ViewProbe::shows(ring))
            out.append(ring);
    return out;
}

// The one ring drawn round the control that holds the keyboard (or inside
// it, round the row a list holds as current); no other ring shows.
inline FocusStop focusStop(const ViewProbe& probe)
{
    FocusStop stop;
    QQuickWindow& window = const_cast<ViewProbe&>(probe).window();
    stop.item = focusedControl(window);
    stop.name = stop.item ? stop.item->objectName() : QStringLiteral("(nothing)");
    const QList<QQuickItem*> rings = ringsShown(probe);
    if (!stop.item || rings.size() != 1)
        return stop;
    const QRectF ring = ViewProbe::sceneRect(rings.front()).adjusted(-1, -1, 1, 1);
    const QRectF held = ViewProbe::sceneRect(window.activeFocusItem());
    const QRectF control = ViewProbe::sceneRect(stop.item);
    stop.ring = ring.contains(held) || ring.contains(control) || control.contains(ring);
    return stop;
}

// `count` presses of Tab (Shift+Tab when `back`), a stop after each.
inline QList<FocusStop> tabThrough(ViewProbe& probe, int count, bool back = false)
{
    QList<FocusStop> stops;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(&probe.window(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        probe.waitForFrame();
        stops.append(focusStop(probe));
    }
    return stops;
}

inline QStringList names(const QList<FocusStop>& stops)
{
    QStringList out;
    for (const FocusStop& s : stops)
        out.append(s.name);
    return out;
}

// The stops whose ring does not show, for a failure message.
inline QStringList withoutRing(const QList<FocusStop>& stops)
{
    QStringList out;
    for (const FocusStop& s : stops)
        if (!s.ring)
            out.append(s.name);
    return out;
}

} // namespace kestrin::test
