// The card grid drawn off screen: tiles placed in their rows and columns,
// widened to end flush, each row as tall as its tallest card, and nothing
// drawn before the grid has a width.
#include "app/shell/QmlSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Seven cards asking for 2, 1, 3, 1, 1, 1, 1 columns; the second is taller.
const char* const kGrid = R"(
import QtQuick
import Kestrin
Bento {
    id: grid
    property var spans: [2, 1, 3, 1, 1, 1, 1]
    Repeater {
        model: grid.spans.length
        Rectangle {
            required property int index
            objectName: "card" + index
            property int span: grid.spans[index]
            implicitHeight: index === 1 ? 140 : 60
            color: "gray"
        }
    }
    Item { objectName: "notATile"; width: 5; height: 5 }
}
)";

class BentoViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QmlSetup::prepareEngine(engine);
        window = std::make_unique<QQuickWindow>();
        window->resize(800, 700);
        QQmlComponent component(&engine);
        component.setData(kGrid, QUrl(QStringLiteral("file:///bento/Grid.qml")));
        grid.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(grid) << component.errorString().toStdString();
        grid->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QQuickItem* card(int i) const
    {
        for (QQuickItem* child : grid->childItems())
            if (child->objectName() == QStringLiteral("card%1").arg(i))
                return child;
        return nullptr;
    }
    void layOut(double width, int columns)
    {
        grid->setProperty("columns", columns);
        grid->setWidth(width);
        EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get()));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> grid;
};

TEST_F(BentoViewTest, TransparentUntilItHasAWidth)
{
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
    EXPECT_EQ(grid->opacity(), 0.0);
    layOut(700, 3);
    EXPECT_EQ(grid->opacity(), 1.0);
}

TEST_F(BentoViewTest, ThreeColumnsPlaceEveryCard)
{
    layOut(700, 3);
    const double u = (700 - 32) / 3.0;
    struct Want {
        double x, y, w, h;
    };
    // Rows [2,1], [3], [1,1,1], [3]; the first row as tall as its tallest.
    const Want want[] = {
        {0, 0, 2 * u + 16, 140}, {2 * u + 32, 0, u, 140},  {0, 156, 700, 60}, {0, 232, u, 60},
        {u + 16, 232, u, 60},    {2 * u + 32, 232, u, 60}, {0, 308, 700, 60},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* c = card(i);
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->x(), want[i].x, 0.01);
        EXPECT_NEAR(c->y(), want[i].y, 0.01);
        EXPECT_NEAR(c->width(), want[i].w, 0.01);
        EXPECT_NEAR(c->height(), want[i].h, 0.01);
    }
    EXPECT_NEAR(grid->implicitHeight(), 368, 0.01);
    EXPECT_EQ(grid->property("rowCount").toInt(), 4);
}

TEST_F(BentoViewTest, FollowsColumnsWidthAndHiddenCards)
{
    layOut(500, 2);
    ASSERT_TRUE(card(1) && card(6));
    EXPECT_EQ(grid->property("rowCount").toInt(), 5);
    // The span-1 card alone in its row is widened to both columns.
    EXPECT_NEAR(card(1)->width(), 500, 0.01);
    EXPECT_NEAR(card(6)->x(), (500 - 16) / 2.0 + 16, 0.01);

    layOut(300, 1);
    EXPECT_EQ(grid->property("rowCount").toInt(), 7);
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(card(i));
        EXPECT_NEAR(card(i)->width(), 300, 0.01);
    }

    // A hidden card leaves the packing.
    layOut(700, 3);
    card(2)->setVisible(false);
    EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get()));
    EXPECT_EQ(grid->property("rowCount").toInt(), 3);
    EXPECT_NEAR(card(3)->y(), 156, 0.01);
}

} // namespace
