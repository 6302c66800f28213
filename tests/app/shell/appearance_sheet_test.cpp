// The Appearance command opens the appearance panel over the main layout, at
// 420 × 560 and on the application's theme engine; Escape closes it.
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/QmlSetup.h"
#include "app/theme/Fonts.h"
#include "app/theme/ThemeEngine.h"
#include "notes/store/Store.h"
#include "base/Shared.h"
#include "base/Settings.h"

#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QQuickItem* namedUnder(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = namedUnder(child, name))
            return found;
    return nullptr;
}

} // namespace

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

    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    QQuickWindow window;
    window.resize(1100, 720);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Kestrin/ContentView.qml"));
    QVariantMap properties;
    properties.insert("model", QVariant::fromValue(&model));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(object.get());
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1100, 720));
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::waitUntil([&] { return model.mainLayoutIsShown(); }, 3000));

    QQuickItem* top = window.contentItem()->parentItem() ? window.contentItem()->parentItem() : window.contentItem();
    EXPECT_EQ(namedUnder(top, "appearancePicker"), nullptr);
    model.showAppearance();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = namedUnder(top, "appearancePicker")) && panel->isVisible(); }, 3000));
    EXPECT_DOUBLE_EQ(panel->width(), 420);
    EXPECT_DOUBLE_EQ(panel->height(), 560);
    EXPECT_EQ(namedUnder(panel, "pickerTitle")->property("text").toString(), "Appearance");
    EXPECT_EQ(panel->property("theme").value<ThemeEngine*>(), &ThemeEngine::shared());

    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !model.showDesign(); }, 3000));
}
