// The peer of bench_app_start: a bare Qt Quick window of the application's
// size with a line of text, reporting as `Kestrin --startup-report` does:
// "first-frame" once its first frame is drawn, then "resident-kib N" after
// --settle seconds (3 by default), and ends.
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    double settle = 3.0;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--settle")); i >= 0 && i + 1 < args.size())
        settle = args[i + 1].toDouble();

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
    bool framed = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (framed)
                return;
            framed = true;
            std::puts("first-frame");
            std::fflush(stdout);
            QTimer::singleShot(int(settle * 1000), &app, [] {
                std::printf("resident-kib %lld\n", static_cast<long long>(residentKiB()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        },
        Qt::QueuedConnection);
    return app.exec();
}
