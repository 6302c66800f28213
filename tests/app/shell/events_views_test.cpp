// The main window's views in a real (off-screen) window: the search screen in
// the Search mode, the permissions sheet opened by its notification, and the
// keyboard shortcuts.
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "app/permissions/PermissionsViewModel.h"
#include "app/search/SearchModel.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Depth-first search that returns the first match, or null when the subtree has none. The two
// steps follow different trees: findChild with FindDirectChildrenOnly sees just the item's own
// QObject children, where a non-visual model sits, while the recursion goes through childItems,
// the visual tree, whose items may have a QObject parent elsewhere.
template <typename T> T* findUnder(QQuickItem* item)
{
    if (T* own = item->findChild<T*>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    for (QQuickItem* child : item->childItems())
        if (T* found = findUnder<T>(child))
            return found;
    return nullptr;
}

// Anywhere in the window's item tree, the popup overlay included.
template <typename T> T* findIn(QQuickWindow& window)
{
    // Starting one level above the content item, when it has a parent, brings its siblings into
    // the search as well.
    return findUnder<T>(window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem());
}

} // namespace

TEST(WindowViews, SearchScreenPermissionsSheetAndShortcuts)
{
    test::TempDir dir;
    // Set before the store and the window exist, so that whatever they start already uses the
    // temporary directory.
    qputenv("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    Settings settings(dir.file("settings.json"));
    settings.setBool("onboarding.agents.done", true);
    settings.setBool("tour.done", true);
    History history(settings, "history.v1");
    Store store(dir.file("index"));
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);

    test::ViewProbe probe("ContentView.qml", {{"model", QVariant::fromValue(&model)}}, QSize(1100, 720));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickWindow& window = probe.window();
    ASSERT_TRUE(test::waitUntil([&] { return model.mainLayoutIsShown(); }, 3000));

    // Finding nothing here shows that the model found below came with the mode.
    EXPECT_EQ(findIn<SearchModel>(window), nullptr);
    model.setMode(Mode::search);
    ASSERT_TRUE(test::waitUntil([&] { return findIn<SearchModel>(window) != nullptr; }, 3000));
    // Leaving the mode drops the screen.
    model.setMode(Mode::ask);
    ASSERT_TRUE(test::waitUntil([&] { return findIn<SearchModel>(window) == nullptr; }, 3000));

    AppNotifications::shared().postShowPermissions();
    // The flag flips within the post itself, but the sheet's items come and go later, so the tree
    // is polled while the flag is checked at once.
    EXPECT_TRUE(model.showPermissions());
    ASSERT_TRUE(test::waitUntil([&] { return findIn<PermissionsViewModel>(window) != nullptr; }, 3000));
    findIn<PermissionsViewModel>(window)->close(); // "Done"
    EXPECT_FALSE(model.showPermissions());
    ASSERT_TRUE(test::waitUntil([&] { return findIn<PermissionsViewModel>(window) == nullptr; }, 3000));

    // Shortcuts need the keyboard focus, so they come last and a skip loses none of the checks
    // above.
    if (QGuiApplication::focusWindow() != &window)
        GTEST_SKIP() << "the platform gives the window no keyboard focus";
    // The selection is just an id: no note n1 is added here. Ctrl+2 must keep it and Ctrl+3 must
    // clear it.
    model.selectNote("n1");
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(model.mode(), Mode::search);
    EXPECT_EQ(model.selectedId(), "n1");
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(model.mode(), Mode::reminders);
    EXPECT_FALSE(model.selected());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(model.mode(), Mode::search);
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(model.noteRequestOpen());
    qunsetenv("KESTRIN_NOTES_HOST_STORE");
}
