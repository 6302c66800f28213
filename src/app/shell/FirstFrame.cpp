// The first-frame gate: one list of waiting work on the main thread.
#include "app/shell/FirstFrame.h"

#include "app/shell/FirstFrameState.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

namespace kestrin::FirstFrame {

namespace {

struct Waiting {
    std::function<void()> work;
    QPointer<QObject> context;
    bool hasContext = false;
};

struct Gate {
    bool held = false;
    // Each hold's own: a window or timer of an older hold ends nothing.
    quint64 generation = 0;
    std::vector<Waiting> waiting;
};

Gate& gate()
{
    static Gate g;
    return g;
}

} // namespace

void whenDrawn(std::function<void()> work, QObject* context)
{
    if (!gate().held) {
        work();
        return;
    }
    gate().waiting.push_back(Waiting{std::move(work), context, context != nullptr});
}

void release()
{
    if (!gate().held)
        return;
    gate().held = false;
    std::vector<Waiting> waiting = std::move(gate().waiting);
    gate().waiting.clear();
    // The views' waiting parts first: the screen shows, then the notes reach it.
    FirstFrameState::shared().setDrawn(true);
    // Work may queue more work: it runs at once now that nothing is held.
    for (Waiting& w : waiting)
        if (!w.hasContext || w.context)
            w.work();
}

void hold()
{
    gate().held = true;
    ++gate().generation;
    FirstFrameState::shared().setDrawn(false);
}

void releaseWhenDrawn(QQuickWindow* window, int fallbackMs)
{
    const quint64 generation = gate().generation;
    auto end = [generation] {
        if (gate().generation == generation)
            release();
    };
    // frameSwapped may come from a render thread: queued to this one, and
    // queued once more so that whatever else waited for the frame goes first.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [end] { QMetaObject::invokeMethod(QCoreApplication::instance(), end, Qt::QueuedConnection); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    QObject::connect(window, &QObject::destroyed, end);
    // The fallback is for a window that never draws (hidden at start). One
    // that is on screen but slow to draw, on a busy machine, is waited for
    // longer: its first frame still comes before the notes.
    QTimer::singleShot(fallbackMs, window, [window, end, fallbackMs, generation] {
        // Drawn already: no longer wait to end it, which woke the app once more at rest.
        if (!gate().held || gate().generation != generation)
            return;
        if (window->isVisible() && window->isExposed())
            QTimer::singleShot(10 * fallbackMs, end);
        else
            end();
    });
}

} // namespace kestrin::FirstFrame
