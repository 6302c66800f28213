// Windows open inside the part of the screen windows may use: one placed past
// an edge moves in, one larger than that area shrinks to it as far as its
// minimum size lets it, and the title bar stays on screen.
#include "base/Settings.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/WindowFit.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(WindowFit, AWindowIsPlacedInsideTheFreeAreaOfItsScreen)
{
    // A 1000-point-high screen with a 32-point panel at the top.
    const QRect free(0, 32, 1600, 968);
    const QMargins frame(1, 30, 1, 1);
    const struct {
        const char* what;
        QRect asked;
        QSize minimum;
        QRect placed;
    } cases[] = {
        {"inside already", {100, 100, 560, 500}, {560, 400}, {100, 100, 560, 500}},
        {"past the bottom edge", {520, 300, 560, 720}, {560, 420}, {520, 999 - 1 - 720 + 1, 560, 720}},
        {"taller than the area", {520, 60, 560, 1019}, {560, 420}, {520, 62, 560, 968 - 31}},
        {"past the right edge", {1400, 100, 560, 500}, {560, 400}, {1600 - 1 - 560, 100, 560, 500}},
        {"above the panel", {100, 0, 560, 500}, {560, 400}, {100, 62, 560, 500}},
        {"left of the screen", {-300, 100, 560, 500}, {560, 400}, {1, 100, 560, 500}},
        {"too large even at its minimum: the title bar stays", {0, 0, 2000, 1200}, {1800, 1000}, {1, 62, 1800, 1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowFit::placed(c.asked, frame, c.minimum, free), c.placed) << c.what;
}

// Where the platform reports the whole screen as free (Wayland tells clients
// of no panel), a panel's height stays free at the top; a reported work area
// is used as it is.
TEST(WindowFit, AScreenReportedWhollyFreeKeepsRoomForAPanel)
{
    const struct {
        const char* what;
        QRect screen;
        QRect available;
        QRect usable;
    } cases[] = {
        {"the whole output reported", {0, 0, 1280, 850}, {0, 0, 1280, 850}, {0, 48, 1280, 802}},
        {"a second output, whole", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, {1280, 48, 1920, 1032}},
        {"a panel reported", {0, 0, 1280, 850}, {0, 32, 1280, 818}, {0, 32, 1280, 818}},
        {"too small to spare it", {0, 0, 320, 90}, {0, 0, 320, 90}, {0, 0, 320, 90}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowFit::usableArea(c.screen, c.available), c.usable) << c.what;
    // Settings asked 802 high on such an 850-point output with a 30-point
    // title bar: it shrinks so that its title bar and bottom are both inside.
    const QRect usable = WindowFit::usableArea(QRect(0, 0, 1280, 850), QRect(0, 0, 1280, 850));
    const QRect placed = WindowFit::placed({0, 0, 560, 802}, {0, 30, 0, 0}, {560, 360}, usable);
    EXPECT_EQ(placed, QRect(0, 78, 560, 772));
}

TEST(WindowFit, AWindowOnTheScreenIsMovedIn)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect free = WindowFit::usableArea(screen);
    QWindow window;
    window.setMinimumSize(QSize(200, 150));
    window.setGeometry(free.right() - 100, free.bottom() - 50, 300, free.height() + 200);
    window.show();
    WindowFit::keepInside(&window);
    EXPECT_TRUE(free.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y() << " "
                                                  << window.geometry().width() << "x" << window.geometry().height();
    EXPECT_EQ(window.width(), 300);
}

// Settings opens inside the screen on every tab: a tab taller than the room
// scrolls instead of pushing the window past the bottom edge.
TEST(WindowFit, SettingsStaysInsideTheScreenOnEveryTab)
{
    qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.openSettings();
    QQuickWindow* window = app.settingsWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect free = WindowFit::usableArea(window->screen());
    // Items declared in the window are the window's children, drawn in its content item.
    QQuickItem* view = window->findChild<QQuickItem*>("settingsView");
    QQuickItem* scroll = window->findChild<QQuickItem*>("settingsPaneScroll");
    ASSERT_TRUE(view && scroll);
    bool scrolled = false;
    for (int tab = 0; tab < 6; ++tab) {
        SCOPED_TRACE(tab);
        view->setProperty("currentIndex", tab);
        // The window fits itself to the tab's pane as it is laid out.
        EXPECT_TRUE(QQuickTest::qWaitForPolish(window));
        EXPECT_TRUE(free.contains(window->frameGeometry()))
            << window->frameGeometry().y() << "+" << window->frameGeometry().height() << " in " << free.height();
        const bool taller = scroll->property("contentHeight").toReal() > scroll->height() + 0.5;
        EXPECT_EQ(scroll->property("interactive").toBool(), taller);
        scrolled = scrolled || taller;
        if (taller) {
            EXPECT_LE(window->height(), free.height());
        }
    }
    // The screen here is 600 points high: the tallest tabs scroll.
    if (free.height() <= 600) {
        EXPECT_TRUE(scrolled);
    }
}
