// The text cursor stops blinking once nobody types, left showing, and blinks
// again at the next key: an idle window draws nothing.
#include "app/shell/CursorBlink.h"
#include "app/shell/QmlSetup.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

const char* const kField = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 320; height: 120; visible: true
    color: "white"
    TextField {
        objectName: "field"
        x: 20; y: 20; width: 280
        color: "black"
        background: null
        focus: true
    }
}
)";

// A field drawing our own caret, as the search field and the others do.
const char* const kCaretField = R"(
import QtQuick
import QtQuick.Controls
import Kestrin
ApplicationWindow {
    width: 320; height: 120; visible: true
    color: "white"
    TextField {
        id: field
        objectName: "field"
        x: 20; y: 20; width: 280
        color: "black"
        background: null
        focus: true
        cursorDelegate: TextCaret { input: field }
    }
}
)";

// Whether the field's cursor shows: a dark column in the cursor's rectangle.
bool cursorShown(QQuickWindow& window, QQuickItem* field)
{
    const QRectF r = field->mapRectToScene(field->property("cursorRectangle").toRectF());
    const QImage image = window.grabWindow();
    for (int x = int(r.left()); x <= int(r.right()) + 1; ++x)
        if (qGray(image.pixel(x, int(r.center().y()))) < 128)
            return true;
    return false;
}

} // namespace

TEST(CursorBlink, StopsShowingAfterTheTimeoutAndBlinksAgainAtAKey)
{
    const int desktop = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(desktop, 0) << "the platform blinks the cursor";
    auto blink = std::make_unique<CursorBlink>(std::chrono::milliseconds(600));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kField, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* field = window->findChild<QQuickItem*>("field");
    ASSERT_TRUE(field && field->hasActiveFocus());

    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    // While it blinks the window draws on its own, every half flash.
    EXPECT_TRUE(blink->blinking());
    QTRY_VERIFY_WITH_TIMEOUT(frames >= 1, desktop);

    QTRY_VERIFY_WITH_TIMEOUT(!blink->blinking(), 5000);
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    // Time passing is the point: no blink timer is left to wait on. Half a
    // flash lets the steady cursor's own frame land, then two flashes pass.
    QTest::qWait(desktop / 2);
    frames = 0;
    QTest::qWait(desktop * 2);
    EXPECT_EQ(frames, 0) << "a window nobody types in draws nothing";
    EXPECT_TRUE(cursorShown(*window, field)) << "the cursor stops showing, not hidden";

    QTest::keyClick(window.get(), Qt::Key_A);
    EXPECT_TRUE(blink->blinking());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), desktop);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("a"));
    frames = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(frames >= 2, "typing starts the blinking again", desktop * 4);

    blink.reset();
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), desktop) << "given back as the desktop had it";
}

// Our caret blinks on a timer of its own: it stops with the desktop's
// blinking, so a focused field left alone wakes nothing, and starts again
// at a key.
TEST(CursorBlink, OurCaretStopsWithTheBlinkingAndStartsAgainAtAKey)
{
    const int desktop = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(desktop, 0) << "the platform blinks the cursor";
    auto blink = std::make_unique<CursorBlink>(std::chrono::milliseconds(600));
    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData(kCaretField, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* field = window->findChild<QQuickItem*>("field");
    ASSERT_TRUE(field && field->hasActiveFocus());
    QObject* caretBlink = nullptr;
    QTRY_VERIFY((caretBlink = window->findChild<QObject*>("textCaretBlink")) != nullptr);
    EXPECT_TRUE(caretBlink->property("running").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(!blink->blinking(), 5000);
    EXPECT_FALSE(caretBlink->property("running").toBool());
    QTest::qWait(desktop / 2);
    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    QTest::qWait(desktop * 2);
    EXPECT_EQ(frames, 0) << "a window nobody types in draws nothing";
    auto* bar = window->findChild<QQuickItem*>("textCaretBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible()) << "the caret stops showing, not hidden";

    // Text set while the field isn't focused starts no blink.
    field->setFocus(false);
    field->setProperty("text", QStringLiteral("set by the program"));
    EXPECT_FALSE(caretBlink->property("running").toBool());
    field->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_A);
    EXPECT_TRUE(blink->blinking());
    EXPECT_TRUE(caretBlink->property("running").toBool());
}
