// The start-up report: watches the first main window shown for its first
// frame, then the store for its first load.
#include "devtools/StartupReport.h"

#include "app/shell/KestrinApp.h"
#include "notes/store/Store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace kestrin::StartupReport {

namespace {

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Watcher : public QObject {
public:
    Watcher(KestrinApp& app, double settleSeconds) : QObject(&app), app_(app)
    {
        settle_.setSingleShot(true);
        settle_.setInterval(int(settleSeconds * 1000));
        connect(&settle_, &QTimer::timeout, this, [this] {
            say("notes " + QByteArray::number(app_.store().noteCount()));
            say("resident-kib " + QByteArray::number(residentKiB()));
            QCoreApplication::exit(0);
        });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Show comes from show() itself, before anything is drawn.
        if (event->type() == QEvent::Show && !window_)
            if (auto* window = qobject_cast<QQuickWindow*>(object)) {
                window_ = window;
                qApp->removeEventFilter(this);
                // frameSwapped may come from the render thread.
                connect(window, &QQuickWindow::frameSwapped, this, &Watcher::firstFrame, Qt::QueuedConnection);
            }
        return false;
    }

private:
    void firstFrame()
    {
        if (framed_)
            return;
        framed_ = true;
        disconnect(window_, &QQuickWindow::frameSwapped, this, &Watcher::firstFrame);
        say("first-frame");
        Store& store = app_.store();
        if (store.loaded())
            settle_.start();
        else
            connect(&store, &Store::loadedChanged, this, [this] { settle_.start(); });
    }

    KestrinApp& app_;
    QPointer<QQuickWindow> window_;
    QTimer settle_;
    bool framed_ = false;
};

} // namespace

void start(KestrinApp& app, double settleSeconds) { new Watcher(app, settleSeconds); }

} // namespace kestrin::StartupReport
