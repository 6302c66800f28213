// --hit-test-toolbar: for seven points of the top band of the first visible
// window wider than 600, which items lie under the point and whether a press
// there drags the window. An item drags the window when it says so with a
// `movesWindow` property that is true (the toolbar's empty background).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QQuickWindow;
class QWindow;

namespace kestrin::ToolbarHitTest {

struct Probe {
    double fraction; // of the window's width
    double below;    // points below the top edge
};
// The points, in the order they are reported.
QList<Probe> probes();

// The window probed: the first visible one wider than 600, in list order.
QWindow* windowToProbe(const QList<QWindow*>& windows);
// One line per probe: "x=0.3 y=8.0: movable=false Name < Parent < …" (at most
// six names, the item hit first); empty when the window shows no items.
QStringList report(QQuickWindow& window);

// The mode: prints the lines and ends the process with 0, or prints
// "no window" and ends it with 2.
void run();

} // namespace kestrin::ToolbarHitTest
