// The toolbar hit test and the relaunch test: which window is probed, the
// lines it prints, and a relaunch that really starts the application again.
#include "AppChildEnvironment.h"

#include "app/shell/QmlSetup.h"
#include "devtools/ToolbarHitTest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/types.h>

using namespace kestrin;

namespace {

// A scene of nested items: a band with a drag area behind a button, and a
// chain of eight items under the right-hand side.
const char* kScene = R"(
import QtQuick
Window {
    width: 1000; height: 300
    Rectangle {
        objectName: "band"
        width: parent.width; height: 60
        MouseArea { property bool movesWindow: true; anchors.fill: parent }
        Rectangle { x: 250; y: 30; width: 100; height: 20 }
    }
    Item { x: 600; y: 0; width: 400; height: 300
      Item { anchors.fill: parent
        Item { anchors.fill: parent
          Item { anchors.fill: parent
            Item { anchors.fill: parent
              Item { anchors.fill: parent
                Item { anchors.fill: parent
                  Text { anchors.fill: parent; text: "deep" } } } } } } } }
}
)";

// An application window: its menu bar and header lie above its content item,
// outside that item's bounds.
const char* kApplicationScene = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1000; height: 300
    menuBar: MenuBar {
        implicitHeight: 30
        background: Rectangle { implicitHeight: 30 }
        Menu { title: "&File" }
    }
    header: Rectangle {
        objectName: "toolbar"
        height: 40
        MouseArea { property bool movesWindow: true; anchors.fill: parent }
    }
}
)";

QList<qint64> processesOf(const QString& program, const QString& marker)
{
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        QFile environ("/proc/" + entry + "/environ");
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (args.isEmpty() || QString::fromUtf8(args.front()) != program)
            continue;
        if (environ.readAll().split('\0').contains(marker.toUtf8()))
            pids.append(pid);
    }
    return pids;
}

QStringList argumentsOf(qint64 pid)
{
    QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& a : cmdline.readAll().split('\0'))
        out.append(QString::fromUtf8(a));
    if (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out.mid(1);
}

// The probe's lines for a window made from `qml` and shown; none when it
// didn't open.
QStringList probe(const char* qml)
{
    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/scene.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window) {
        ADD_FAILURE() << component.errorString().toStdString();
        return {};
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        ADD_FAILURE() << "the window never showed";
        return {};
    }
    return ToolbarHitTest::report(*window);
}

} // namespace

TEST(ToolbarHitTest, TheFirstVisibleWindowWiderThan600IsProbed)
{
    QQuickWindow exactly600, hidden, first, second;
    exactly600.resize(600, 400);
    exactly600.show();
    hidden.resize(1200, 400);
    first.resize(700, 400);
    second.resize(1400, 400);
    EXPECT_EQ(ToolbarHitTest::windowToProbe({&exactly600, &hidden}), nullptr);
    first.show();
    second.show();
    EXPECT_EQ(ToolbarHitTest::windowToProbe({&exactly600, &hidden, &first, &second}), &first);
    EXPECT_EQ(ToolbarHitTest::windowToProbe({&second, &first}), &second);
}

TEST(ToolbarHitTest, EachPointNamesItsItemsAndWhetherItDrags)
{
    const QStringList lines = probe(kScene);
    ASSERT_EQ(lines.size(), 7);
    // x = 300: the drag area above and below the button at 30..50, nothing past the band.
    EXPECT_EQ(lines[0], "x=0.3 y=8.0: movable=true QQuickMouseArea < QQuickRectangle < QQuickRootItem");
    EXPECT_EQ(lines[1], "x=0.3 y=22.0: movable=true QQuickMouseArea < QQuickRectangle < QQuickRootItem");
    EXPECT_EQ(lines[2], "x=0.3 y=36.0: movable=false QQuickRectangle < QQuickRectangle < QQuickRootItem");
    EXPECT_EQ(lines[3], "x=0.3 y=46.0: movable=false QQuickRectangle < QQuickRectangle < QQuickRootItem");
    EXPECT_EQ(lines[4], "x=0.3 y=56.0: movable=true QQuickMouseArea < QQuickRectangle < QQuickRootItem");
    // x = 700: a chain deeper than six shows its first six names.
    EXPECT_EQ(lines[5], "x=0.7 y=36.0: movable=false QQuickText < QQuickItem < QQuickItem < QQuickItem < "
                        "QQuickItem < QQuickItem");
    EXPECT_EQ(lines[6].left(25), "x=0.7 y=46.0: movable=fal");
}

TEST(ToolbarHitTest, TheMenuBarAndHeaderOfAnApplicationWindowAreFound)
{
    const QStringList lines = probe(kApplicationScene);
    ASSERT_EQ(lines.size(), 7);
    for (int i : {0, 1}) {
        EXPECT_TRUE(lines[i].contains("movable=false ")) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(" < MenuBar < QQuickContentItem < QQuickRootItem")) << lines[i].toStdString();
    }
    for (int i : {2, 3, 4, 5, 6})
        EXPECT_TRUE(
            lines[i].endsWith(": movable=true QQuickMouseArea < QQuickRectangle < QQuickContentItem < QQuickRootItem"))
            << lines[i].toStdString();
}

TEST(ToolbarHitTest, TheMainWindowIsProbedAtSevenPointsAndTheProcessEnds)
{
    test::TempDir dir;
    QDir().mkpath(dir.file("kestrin-Demo"));
    QFile key(dir.file("kestrin-Demo/openrouter.key"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("sk-or-test");
    key.close();
    // The probe's wait after launch, shortened.
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", "0.1");
    const auto r = test::runProgram(test::programPath("Kestrin"), {"--demo", "--hit-test-toolbar"}, env, {}, 60000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    const char* starts[] = {"x=0.3 y=8.0: ",  "x=0.3 y=22.0: ", "x=0.3 y=36.0: ", "x=0.3 y=46.0: ",
                            "x=0.3 y=56.0: ", "x=0.7 y=36.0: ", "x=0.7 y=46.0: "};
    ASSERT_EQ(lines.size(), 7) << r.out.constData();
    const QRegularExpression shape(
        "^x=[0-9.]+ y=[0-9.]+: movable=(true|false) ([A-Za-z_0-9]+( < [A-Za-z_0-9]+){0,5})?$");
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(lines[i].startsWith(starts[i])) << lines[i].toStdString();
        EXPECT_TRUE(shape.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
    // The menu bar is found at the top; the toolbar lies in the top band
    // under it, and its empty background drags the window.
    EXPECT_TRUE(lines[0].contains("< MenuBar <")) << lines[0].toStdString();
    EXPECT_TRUE(r.out.contains("< Toolbar")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("movable=true QQuickMouseArea < Toolbar")) << r.out.constData();
}

TEST(RelaunchTest, TheApplicationStartsAgainWithoutTheTestSwitch)
{
    test::TempDir dir;
    const QString program = test::programPath("Kestrin");
    // Both copies wait a quarter of the usual time before relaunching.
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", "0.25");
    const auto r =
        test::runProgram(program, {"--demo", "--test-relaunch", "--with-sheet", dir.file("a.png")}, env, {}, 60000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    const QRegularExpression line("^relaunching pid ([0-9]+)\n", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(r.out));
    ASSERT_TRUE(m.hasMatch()) << r.out.constData();

    // The new copy starts once the old one has gone: same environment, the
    // arguments less the test switch and the picture.
    const QString marker = "KESTRIN_DATA_DIR=" + env.value("KESTRIN_DATA_DIR");
    QList<qint64> again;
    ASSERT_TRUE(test::waitUntil([&] { return !(again = processesOf(program, marker)).isEmpty(); }, 20000));
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again.front(), m.captured(1).toLongLong());
    EXPECT_EQ(argumentsOf(again.front()), QStringList({"--demo", "--with-sheet"}));
    // It does not relaunch again: well after the 0.75 s the first copy waited, it is still there.
    QTest::qWait(2000);
    EXPECT_EQ(processesOf(program, marker), again);
    ::kill(pid_t(again.front()), SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return processesOf(program, marker).isEmpty(); }, 10000));
}
