// Snapshot mode's live pictures: a window pictured as it is on display and
// left in place, the live look switch before and after a preset is applied
// under the main view, and the appearance picker's picture.
#include "AppChildEnvironment.h"

#include "base/Pace.h"
#include "app/shell/QmlSetup.h"
#include "devtools/SnapshotMode.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(LiveSnapshot, PicturesTheWindowAsItIsAndLeavesItShown)
{
    // The settling polls at a twentieth: the window here is drawn at once.
    Pace::setScale(QByteArray(test::kQuickWaits).toDouble());
    const auto designed = qScopeGuard([] { Pace::setScale(1); });
    test::TempDir dir;
    QQuickWindow window;
    window.resize(300, 200);
    window.setColor(QColor(10, 200, 30));
    window.setPosition(-6000, 200);
    window.show();
    const QPoint where = window.position();

    auto shoot = [&window](QString path) { return SnapshotMode::renderLive(std::move(path), &window); };
    const QString path = dir.file("live.png");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older file");
    old.close();

    bool done = false;
    auto firstShot = [&]() -> QCoro::Task<> {
        co_await shoot(path);
        done = true;
    };
    auto first = firstShot();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    QImage image(path, "PNG");
    ASSERT_FALSE(image.isNull()); // the older file was replaced
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(image.pixelColor(150, 100), QColor(10, 200, 30));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.position(), where);

    // The same window again, after a change, and a folder that does not exist.
    window.setColor(QColor(200, 20, 20));
    done = false;
    auto moreShots = [&]() -> QCoro::Task<> {
        co_await shoot(dir.file("again.png"));
        co_await shoot(dir.file("missing/folder/x.png"));
        done = true;
    };
    auto second = moreShots();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    EXPECT_EQ(QImage(dir.file("again.png")).pixelColor(150, 100), QColor(200, 20, 20));
    EXPECT_FALSE(QFile::exists(dir.file("missing/folder/x.png")));
}

TEST(LiveSnapshot, SwitchPicturesTheMainViewBeforeAndAfterTheLookAndEnds)
{
    test::TempDir dir;
    const QString out = dir.file("switch.png");
    // The live pictures' settling polls shortened.
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", test::kQuickWaits);
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--switch-to", "midnight", "--size", "640x480"}, env,
                                    {}, 120000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, "live switch: minimal -> midnight\n") << r.out.constData();
    const QImage before(out, "PNG");
    const QImage after(dir.file("switch-after.png"), "PNG");
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // --size has no say here.
    EXPECT_EQ(before.size(), QSize(1000, 700));
    EXPECT_EQ(after.size(), QSize(1000, 700));
    EXPECT_EQ(QColor(before.pixel(5, 5)), QColor("#F2F2F7"));
    EXPECT_EQ(QColor(after.pixel(5, 5)), QColor("#0B1020"));
    // No later step ran.
    EXPECT_FALSE(QFile::exists(dir.file("switch-picker.png")));
}

TEST(LiveSnapshot, UnknownSwitchTargetRunsTheUsualSequenceWithThePicker)
{
    test::TempDir dir;
    const QString out = dir.file("usual.png");
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", test::kQuickWaits);
    const auto r =
        test::runProgram(test::programPath("Kestrin"),
                         {"--demo", "--snapshot", out, "--switch-to", "no-such-look", "--wait", "1"}, env, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(r.out.contains("live switch"));
    EXPECT_TRUE(r.out.contains("snapshot: preset=minimal"));
    const QImage picker(dir.file("usual-picker.png"), "PNG");
    ASSERT_FALSE(picker.isNull());
    EXPECT_EQ(picker.size(), QSize(420, 560));
    EXPECT_EQ(QColor(picker.pixel(5, 5)), QColor("#F2F2F7"));
}
