// The peer of bench_app_start: a bare Qt Quick window of the application's
// size with a line of text, reporting as `Kestrin --startup-report` does:
// "first-frame" once its first frame is drawn, "cpu-ms N" for the
// --cpu-window seconds after it (30 by default), and "resident-kib N" once its
// memory has settled (at least 10 s after the start, no change for --settle
// seconds, 5 by default); then it ends.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>

#include <sys/resource.h>

namespace {

// Takes the number from the VmRSS line of the kernel's status text: "VmRSS:   51234 kB" gives
// 51234. It gives 0 when the file can't be opened or has no such line.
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

// User and system time of all the process's threads since it started, so a caller measures a span
// by subtracting two readings.
double processorMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The value is the argument after the name, as in "--settle 5"; a name that is missing or comes
// last gives the fallback.
double argument(const QStringList& args, const QString& name, double fallback)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toDouble() : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    // Started before Qt is set up, so the 10 s minimum below counts that work too.
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Four samples a second: 5 s makes 20, and the least is 1.
    const int quietSamples = std::max(1, int(argument(args, QStringLiteral("--settle"), 5.0) * 4));
    const int cpuWindowMs = int(argument(args, QStringLiteral("--cpu-window"), 30.0) * 1000);

    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    width: 1000; height: 700; visible: true; title: "Bare"
    Rectangle { anchors.fill: parent; color: "white"
        Text { anchors.centerIn: parent; text: "A bare window" } }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    if (!window)
        return 1;
    bool framed = false, cpuDone = false, memoryDone = false;
    std::deque<qint64> samples;
    QTimer sampler;
    sampler.setInterval(250);
    // The two measurements may end in either order; whichever is last ends the program.
    const auto finish = [&] {
        if (cpuDone && memoryDone)
            QCoreApplication::exit(0);
    };
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const qint64 kib = residentKiB();
        samples.push_back(kib);
        // One sample more than the intervals to cover: 21 samples span 20 steps of 250 ms, which
        // is 5 s.
        while (int(samples.size()) > quietSamples + 1)
            samples.pop_front();
        const auto [least, most] = std::minmax_element(samples.cbegin(), samples.cend());
        // Quiet needs a full window whose highest and lowest samples differ by at most 512 KiB.
        // Memory still moving after 120 s is reported under the other label.
        const bool quiet = int(samples.size()) > quietSamples && *most - *least <= 512;
        if (!((quiet && sinceStart.elapsed() >= 10000) || sinceStart.elapsed() >= 120000))
            return;
        sampler.stop();
        std::printf("%s %lld\n", quiet ? "resident-kib" : "resident-kib-unsettled", static_cast<long long>(kib));
        std::fflush(stdout);
        memoryDone = true;
        finish();
    });
    // The signal can come from Qt Quick's render thread. Queued to app, the handler runs on the
    // main thread, where the flags and the sampler live.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (framed)
                return;
            framed = true;
            const double cpuAtFrame = processorMs();
            std::puts("first-frame");
            std::fflush(stdout);
            // cpuAtFrame is copied because it is gone when this handler returns; the rest belongs
            // to main and outlives the event loop.
            QTimer::singleShot(cpuWindowMs, &app, [&, cpuAtFrame] {
                std::printf("cpu-ms %.1f\n", processorMs() - cpuAtFrame);
                std::fflush(stdout);
                cpuDone = true;
                finish();
            });
            sampler.start();
        },
        Qt::QueuedConnection);
    return app.exec();
}
