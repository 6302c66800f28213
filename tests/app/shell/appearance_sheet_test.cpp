// The Appearance command opens the appearance panel over the main layout, at
// 420 × 560 and on the application's theme engine; Escape closes it.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/Fonts.h"
#include "app/theme/ThemeEngine.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;

// Opens the main window's view on a model whose first-run steps are already done, then follows the
// appearance panel from command to close. The model's showAppearance brings up the panel, which is
// looked up by name and checked for size, title and theme engine. Escape is sent to the window,
// and the close is read back from the model. Settings, store and history are built before the
// model, and the probe last, so the view is destroyed before what it shows.
TEST(AppearanceSheet, TheAppearanceCommandOpensThePanel)
{
    test::TempDir dir;
    // The panel preloads every look's fonts: from a closed loopback port here.
    Fonts::setService({"http://127.0.0.1:1", "http://127.0.0.1:1"});
    Fonts::setFolder(dir.file("fonts"));
    qputenv("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    Settings settings(dir.file("settings.json"));
    ScopedShared<Settings> shared(settings);
    settings.setBool("onboarding.agents.done", true);
    settings.setBool("tour.done", true);
    History history(settings, "history.v1");
    Store store(dir.file("index"));
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);

    test::ViewProbe probe("ContentView.qml", {{"model", QVariant::fromValue(&model)}}, QSize(1100, 720));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return model.mainLayoutIsShown(); }, 3000));

    // The panel does not exist until the command creates it.
    EXPECT_EQ(probe.item("appearancePicker"), nullptr);
    model.showAppearance();
    QQuickItem* panel = nullptr;
    // Each poll looks the item up again, so the pointer is set once the panel exists and is
    // visible.
    ASSERT_TRUE(test::waitUntil([&] { return (panel = probe.item("appearancePicker")) && panel->isVisible(); }, 3000));
    EXPECT_DOUBLE_EQ(panel->width(), 420);
    EXPECT_DOUBLE_EQ(panel->height(), 560);
    EXPECT_EQ(probe.item("pickerTitle")->property("text").toString(), "Appearance");
    // Compares addresses: the panel must use the shared engine itself, not another one with equal
    // values.
    EXPECT_EQ(panel->property("theme").value<ThemeEngine*>(), &ThemeEngine::shared());

    QTest::keyClick(&probe.window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !model.showDesign(); }, 3000));
}
