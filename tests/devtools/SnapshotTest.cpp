// The view renderer and snapshot mode: PNGs of the requested size, drawn off
// screen, that are not blank.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"

#include "base/Settings.h"
#include "app/shell/QmlSetup.h"
#include "app/theme/Preset.h"
#include "devtools/SnapshotMode.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QQmlEngine>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// How many distinct colours a picture holds (sampled on a grid).
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

TEST(SnapshotParts, PollsAndPaths)
{
    const QStringList none{"Kestrin"};
    EXPECT_EQ(SnapshotMode::pollCount(0.0, none), 4);
    EXPECT_EQ(SnapshotMode::pollCount(-1.0, none), 4);
    EXPECT_EQ(SnapshotMode::pollCount(1.0, none), 4);
    EXPECT_EQ(SnapshotMode::pollCount(1.125, none), 5);
    EXPECT_EQ(SnapshotMode::pollCount(2.6, none), 10);
    EXPECT_EQ(SnapshotMode::pollCount(3.0, none), 12);
    EXPECT_EQ(SnapshotMode::pollCount(std::nullopt, none), 12);
    EXPECT_EQ(SnapshotMode::pollCount(std::nullopt, {"Kestrin", "--wait", "10"}), 40);
    EXPECT_EQ(SnapshotMode::pollCount(8.0, {"Kestrin", "--wait", "10"}), 32);
    EXPECT_EQ(SnapshotMode::derivedPath("/tmp/shot.png", "-after.png"), "/tmp/shot-after.png");
    EXPECT_EQ(SnapshotMode::derivedPath("/tmp/a.png/shot.png", "-x.png"), "/tmp/a-x.png/shot-x.png");
    EXPECT_EQ(SnapshotMode::derivedPath("/tmp/shot", "-x.png"), "/tmp/shot");
}

TEST(SnapshotParts, SchemeAndReportLine)
{
    EXPECT_TRUE(SnapshotMode::darkScheme(std::nullopt, {"Kestrin", "--dark"}));
    EXPECT_FALSE(SnapshotMode::darkScheme(std::nullopt, {"Kestrin", "--darkish"}));
    EXPECT_FALSE(SnapshotMode::darkScheme(Preset::find("paper"), {"Kestrin", "--dark"}));
    EXPECT_TRUE(SnapshotMode::darkScheme(Preset::find("midnight"), {"Kestrin"}));
    EXPECT_EQ(SnapshotMode::reportLine(std::nullopt, {}, std::nullopt),
              "snapshot: preset=minimal fonts: display=- body=- loaded=[] notice=-");
    EXPECT_EQ(SnapshotMode::reportLine(Preset::find("paper"), {"Lora"}, QString("Couldn't download x.")),
              "snapshot: preset=paper fonts: display=Playfair Display body=Lora loaded=[true, false] "
              "notice=Couldn't download x.");
}

TEST(SnapshotRender, WritesAViewAtTheGivenSize)
{
    test::TempDir dir;
    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    const QString path = dir.file("placeholder.shot"); // not .png: written under this name
    bool done = false;
    QVariantMap properties;
    properties.insert("title", "Insights");
    auto run = [&]() -> QCoro::Task<> {
        co_await SnapshotMode::render(engine, "ModePlaceholder.qml", properties, QSizeF(420, 300), path, 0.0);
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    QImage image(path, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(420, 300));
    EXPECT_GT(distinctColours(image), 3); // the background and the title's text
}

TEST(SnapshotMode, DemoMainWindowIsWrittenAndTheProgramExits)
{
    test::TempDir dir;
    const QString out = dir.file("main.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--size", "960x640", "--wait", "1"},
                                    test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("snapshot: preset=minimal fonts: display=- body=- loaded=[] notice=-\n"))
        << r.out.constData();
    QImage image(out, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(960, 640));
    EXPECT_GT(distinctColours(image), 20);
    // The welcome screen (no key saved) on the light system background.
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor("#F2F2F7"));
}

// The demo's first run (scripts/demo passes --quiet) prints what a newcomer
// needs: no report for developers, and not Qt's line that the offscreen
// platform can't raise a window, which it says at every window shown.
TEST(SnapshotMode, AQuietDemoRunPrintsNoDeveloperLines)
{
    test::TempDir dir;
    const QString out = dir.file("demo.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--size", "960x640", "--wait", "1", "--quiet"},
                                    test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_FALSE(r.crashed) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(QImage(out, "PNG").isNull()) << "no picture drawn";
    EXPECT_FALSE(r.out.contains("snapshot:")) << r.out.constData();
    for (const QByteArray& said : {r.out, r.err})
        EXPECT_FALSE(said.contains("does not support raise()")) << said.constData();
}

TEST(SnapshotMode, WithASavedKeyTheMainLayoutShowsUnderTheToolbar)
{
    test::TempDir dir;
    // Demo mode keeps its data beside the folder KESTRIN_DATA_DIR names: the
    // library indexed, with a saved key.
    test::seedDemoFolder(dir);
    const QString out = dir.file("search.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--tab-search", "--size", "900x620", "--wait", "1"},
                                    test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QImage image(out, "PNG");
    ASSERT_EQ(image.size(), QSize(900, 620));
    // The toolbar's bottom line, and the selected Search segment drawn white.
    EXPECT_NE(QColor(image.pixel(450, 51)), QColor("#F2F2F7"));
    EXPECT_EQ(QColor(image.pixel(372, 26)), QColor(Qt::white));
}

// The home screen's saved links, drawn by a child with the test world's
// environment: their previews and pictures are asked for, and no name of
// theirs goes to the resolver (the program logs each name it looks up).
TEST(SnapshotMode, TheDemoLinksStayOnThisMachine)
{
    test::TempDir dir;
    test::seedDemoFolder(dir);
    QProcessEnvironment env = test::quickChildEnvironment(dir);
    env.insert("QT_LOGGING_RULES", "kestrin.network.lookup.debug=true");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", dir.file("home.png"), "--size", "960x640", "--wait", "1"},
                                    env, {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString err = QString::fromUtf8(r.err);
    EXPECT_TRUE(err.contains("kestrin.network.lookup: kept from the resolver: ")) << r.err.constData();
    EXPECT_FALSE(err.contains("kestrin.network.lookup: looking up ")) << r.err.constData();
}

TEST(SnapshotMode, PresetAndDarkChangeTheLookButNotTheSavedChoice)
{
    test::TempDir dir;
    const QString out = dir.file("dark.png");
    const auto r = test::runProgram(test::programPath("Kestrin"),
                                    {"--demo", "--snapshot", out, "--preset", "midnight", "--dark", "--wait", "1"},
                                    test::quickChildEnvironment(dir), {}, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("snapshot: preset=midnight fonts: display=Inter body=Inter loaded=[false] "
                               "notice=Couldn't download Inter. Using the system font for now.\n"))
        << r.out.constData();
    QImage image(out, "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1000, 700));
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor("#0B1020"));
    Settings saved(dir.file("config/Kestrin/settings.json"));
    EXPECT_FALSE(saved.contains("theme.preset"));
}
