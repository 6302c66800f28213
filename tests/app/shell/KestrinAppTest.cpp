// The application object: launch rules, the windows it opens and their sizes.
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/DailyFindNotifier.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/MainWindowModel.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(KestrinAppLaunch, ServicesAreSkippedInSnapshotAndUpdateTestModes)
{
    EXPECT_TRUE(KestrinApp::setsUpServices({"Kestrin", "--demo"}));
    EXPECT_FALSE(KestrinApp::setsUpServices({"Kestrin", "--snapshot"}));
    EXPECT_FALSE(KestrinApp::setsUpServices({"Kestrin", "--demo", "--update-test", "x"}));
    EXPECT_TRUE(KestrinApp::setsUpServices({"Kestrin", "--snapshots"}));
}

// Answered and ended before any window system is touched: the program is run
// with no display at all, where making the application object would abort.
TEST(KestrinAppLaunch, HelpAndVersionPrintAndEndWithOrWithoutADisplay)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(name);
    QProcessEnvironment offscreen = noDisplay;
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QProcessEnvironment& env : {noDisplay, offscreen}) {
        for (const char* flag : {"--help", "-h"}) {
            const test::ProcessResult r = test::runProgram(test::programPath("Kestrin"), {flag}, env, {}, 20000);
            EXPECT_EQ(r.exitCode, 0) << flag << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith("Usage: Kestrin [options]\n")) << r.out.toStdString();
            // Every switch the README and the capture shortcut use.
            for (const char* named : {"--version", "--demo", "--capture"})
                EXPECT_TRUE(r.out.contains(named)) << named << "\n" << r.out.toStdString();
        }
        for (const char* flag : {"--version", "-v"}) {
            const test::ProcessResult r =
                test::runProgram(test::programPath("Kestrin"), {"--demo", flag}, env, {}, 20000);
            EXPECT_EQ(r.exitCode, 0) << flag << r.err.toStdString();
            EXPECT_EQ(r.out, QByteArray("Kestrin " KESTRIN_VERSION "\n"));
        }
    }
    EXPECT_EQ(KestrinApp::commandLineReply({"Kestrin", "--demo"}), std::nullopt);
    EXPECT_EQ(KestrinApp::commandLineReply({"--help"}), std::nullopt) << "the program's own name is no option";
}

TEST(KestrinAppLaunch, AgentsOnboardingIsMarkedDoneOnlyWhenUnsetAndAKeyIsSaved)
{
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    int reads = 0;
    auto noKey = [&] {
        ++reads;
        return QString();
    };
    auto key = [&] {
        ++reads;
        return QString("sk-or-1");
    };

    KestrinApp::markAgentsOnboarding(settings, noKey);
    EXPECT_FALSE(settings.contains("onboarding.agents.done"));
    KestrinApp::markAgentsOnboarding(settings, key);
    EXPECT_TRUE(settings.boolValue("onboarding.agents.done", false));

    settings.setBool("onboarding.agents.done", false);
    reads = 0;
    KestrinApp::markAgentsOnboarding(settings, key);
    EXPECT_FALSE(settings.boolValue("onboarding.agents.done", true));
    EXPECT_EQ(reads, 0); // a stored value means the key is not even read
}

TEST(KestrinAppWindows, MainHelpSettingsAndAboutOpen)
{
    // Launch schedules the usage report: it must never leave this machine.
    qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    // The application's icon comes with its first frame, not before.
    QGuiApplication::setWindowIcon(QIcon());
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.launch();
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull());
    ASSERT_EQ(app.mainWindows().size(), 1);
    QQuickWindow* main = app.mainWindows().front();
    EXPECT_TRUE(test::waitUntil([] { return !QGuiApplication::windowIcon().isNull(); }, 10000));
    EXPECT_EQ(main->title(), "Kestrin");
    EXPECT_EQ(main->minimumSize(), QSize(900, 620));
    EXPECT_GE(main->width(), 900);
    EXPECT_TRUE(main->isVisible());
    auto* model = main->findChild<MainWindowModel*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->screenName(), "welcome"); // no key saved

    // The menus show the keys of their items, as Linux menus do (the rows
    // exist while the menus are closed, from the window's first frame on).
    ASSERT_TRUE(test::waitUntil([&] { return !main->findChildren<QQuickItem*>("menuRowShortcut").isEmpty(); }, 10000));
    QStringList hints;
    for (QQuickItem* hint : main->findChildren<QQuickItem*>("menuRowShortcut"))
        if (!hint->property("text").toString().isEmpty())
            hints.append(hint->property("text").toString());
    for (const char* key : {"Ctrl+,", "Ctrl+Q", "Ctrl+W", "Ctrl+Shift+A", "Ctrl+?"})
        EXPECT_TRUE(hints.contains(key)) << key << " in " << hints.join(" ").toStdString();

    // Several main windows may be open, each with its own state.
    app.openMainWindow();
    EXPECT_EQ(app.mainWindows().size(), 2);

    auto windowTitled = [](const QString& title) -> QQuickWindow* {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->title() == title && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    };
    app.openHelp();
    QQuickWindow* help = windowTitled("Kestrin Help");
    ASSERT_TRUE(help);
    EXPECT_EQ(help->size(), QSize(900, 680));
    app.openHelp(); // brought forward, not a second one
    int helpWindows = 0;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        helpWindows += w->title() == "Kestrin Help";
    EXPECT_EQ(helpWindows, 1);

    app.openSettings();
    EXPECT_TRUE(windowTitled("Settings"));
    app.showAbout();
    EXPECT_TRUE(windowTitled("About Kestrin"));

    // Settings and About close from the keyboard (Escape, Ctrl+W), as Help
    // and the main window do.
    const struct {
        void (KestrinApp::*open)();
        const char* title;
        QKeyCombination key;
    } closings[] = {
        {&KestrinApp::openSettings, "Settings", QKeyCombination(Qt::Key_Escape)},
        {&KestrinApp::openSettings, "Settings", QKeyCombination(Qt::ControlModifier, Qt::Key_W)},
        {&KestrinApp::showAbout, "About Kestrin", QKeyCombination(Qt::Key_Escape)},
        {&KestrinApp::showAbout, "About Kestrin", QKeyCombination(Qt::ControlModifier, Qt::Key_W)},
    };
    for (const auto& c : closings) {
        SCOPED_TRACE(c.title);
        (app.*c.open)();
        QQuickWindow* shown = windowTitled(c.title);
        ASSERT_TRUE(shown);
        shown->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        QTest::keyClick(shown, c.key.key(), c.key.keyboardModifiers());
        EXPECT_TRUE(test::waitUntil([&] { return !windowTitled(c.title); }, 3000)) << "still open";
    }

    // Closing a main window lets it go.
    main->close();
    EXPECT_TRUE(test::waitUntil([&] { return app.mainWindows().size() == 1; }, 5000));
}

// Alt and a menu's underlined letter open that menu with its first row
// current, so Return runs it: Alt+K then Return shows About.
TEST(KestrinAppWindows, AltKThenReturnRunsTheKestrinMenusFirstItem)
{
    qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.launch();
    ASSERT_EQ(app.mainWindows().size(), 1);
    QQuickWindow* main = app.mainWindows().front();
    // The menus make their rows once the window has drawn.
    ASSERT_TRUE(test::waitUntil([&] { return !main->findChildren<QQuickItem*>("menuRowShortcut").isEmpty(); }, 10000));
    main->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    auto aboutShown = [] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->title() == "About Kestrin" && w->isVisible())
                return true;
        return false;
    };
    ASSERT_FALSE(aboutShown());

    QTest::keyClick(main, Qt::Key_K, Qt::AltModifier);
    QObject* menu = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QObject* o : main->findChildren<QObject*>())
                if (o->inherits("QQuickMenu") && o->property("title").toString() == "&Kestrin"
                    && o->property("opened").toBool())
                    menu = o;
            return menu != nullptr;
        },
        3000))
        << "Alt+K opened no menu";
    EXPECT_EQ(menu->property("currentIndex").toInt(), 0);
    QTest::keyClick(main, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil(aboutShown, 3000)) << "Return ran nothing";
    EXPECT_FALSE(menu->property("opened").toBool());
}

TEST(KestrinAppLaunch, TheDailyFindNotifierGoesWithTheApplication)
{
    qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    const DailyFindNotifier* launched = nullptr;
    {
        KestrinApp app(settings, {"Kestrin", "--demo"});
        app.launch();
        launched = &DailyFindNotifier::shared();
    }
    EXPECT_NE(&DailyFindNotifier::shared(), launched);
    // Discover outlives the application object and schedules a find when
    // its next run ends: that must reach a notifier that still exists.
    QCoro::waitFor(DailyFind::shared().scheduleIfNeeded({}, {}));
}

TEST(KestrinAppWindows, TheFirstFrameIsDrawnBeforeTheNotesArrive)
{
    qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1");
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.launch();
    ASSERT_EQ(app.mainWindows().size(), 1);
    // The notes are read on a worker; nothing of them is published before
    // the window has drawn, however fast the read.
    Store& store = app.store();
    EXPECT_FALSE(store.loaded());
    std::atomic<int> frames = 0;
    int framesWhenLoaded = -1;
    QObject::connect(
        app.mainWindows().front(), &QQuickWindow::frameSwapped, &store, [&] { ++frames; }, Qt::DirectConnection);
    QObject::connect(&store, &Store::loadedChanged, [&] { framesWhenLoaded = frames; });
    ASSERT_TRUE(test::waitUntil([&] { return store.loaded(); }, 20000));
    EXPECT_GE(framesWhenLoaded, 1);
}
