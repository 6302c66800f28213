// Work that must not delay the application's first frame: the notes read on
// a worker, the permission checks and the child processes they start. Until
// the first main window has drawn, such work waits here; afterwards (and in
// any program that never holds it, such as the tests) it runs at once.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QQuickWindow;

namespace kestrin {

namespace FirstFrame {

// Runs `work` once the first frame is drawn, or now when it already was or
// nothing holds it. With a context, work whose context is gone is dropped.
void whenDrawn(std::function<void()> work, QObject* context = nullptr);

// Holds the work from now on; release() or releaseWhenDrawn() ends it.
void hold();

// Ends the hold once `window` draws its first frame, or when it is gone, or
// (should it never draw, say hidden at start) after `fallbackMs`; a window
// on screen that is slow to draw gets ten times that.
void releaseWhenDrawn(QQuickWindow* window, int fallbackMs = 1500);

// Runs whatever waits and stops holding.
void release();

} // namespace FirstFrame

} // namespace kestrin
