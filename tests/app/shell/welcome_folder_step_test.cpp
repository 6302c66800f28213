// The welcome screen's two steps, drawn off screen over a home that holds an
// Obsidian vault and a Logseq graph: the key, then the folder, whose picker
// lists what was found by name and by path ("~" for the home), sits level
// with "Choose…", and shows the chosen folder cut in the middle.
// KESTRIN_SCREENS_PICTURES=<folder> also writes the screen in both looks there.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "app/shell/WelcomeModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class WelcomeFolderStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOME", home().toUtf8());
        env.set("KESTRIN_NOTES_FOLDER", {}); // empty names no folder
        for (const char* d : {"Documents/Obsidian/Field notes/.obsidian", "Graphs/Reading/logseq"})
            ASSERT_TRUE(QDir().mkpath(home() + "/" + d));
        QFile edn(home() + "/Graphs/Reading/logseq/config.edn");
        ASSERT_TRUE(edn.open(QIODevice::WriteOnly));
    }
    QString home() const { return dir.file("home"); }
    // Every text item in the window showing `text`.
    static int showing(ViewProbe& probe, const QString& text)
    {
        int n = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->property("text").toString().contains(text) && ViewProbe::shows(item))
                ++n;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(probe.window().contentItem());
        return n;
    }

    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    ScopedShared<Settings> shared{settings};
    Store store{dir.file("index")};
};

} // namespace

TEST_F(WelcomeFolderStep, TheFolderIsAStepOfItsOwnWithTheFoldersFoundByNameAndPath)
{
    WelcomeModel welcome(store);
    ViewProbe probe("Welcome.qml", modelProperty(&welcome), QSize(1000, 760));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();

    // The words say the two steps.
    EXPECT_EQ(showing(probe, "That's the only setup"), 0);
    QQuickItem* one = probe.item("welcomeStep1");
    QQuickItem* two = probe.item("welcomeStep2");
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(ViewProbe::text(one).contains("paste it below"));
    EXPECT_TRUE(ViewProbe::shows(two) && probe.inside(two));
    EXPECT_TRUE(ViewProbe::text(two).startsWith("Choose the folder your notes are in"));
    QQuickItem* field = probe.item("welcomeKeyField");
    QQuickItem* picker = probe.item("welcomeFolder");
    QQuickItem* choose = probe.item("welcomeChooseFolder");
    QQuickItem* go = probe.item("welcomeContinue");
    ASSERT_TRUE(field && picker && choose && go);
    // In order: the key, the folder, then Continue.
    EXPECT_LT(ViewProbe::sceneRect(field).bottom(), ViewProbe::sceneRect(two).top());
    EXPECT_LT(ViewProbe::sceneRect(picker).bottom(), ViewProbe::sceneRect(go).top());
    // The picker and its button on one line, the same height, the key field's width together.
    const QRectF p = ViewProbe::sceneRect(picker);
    const QRectF c = ViewProbe::sceneRect(choose);
    EXPECT_NEAR(p.top(), c.top(), 0.5);
    EXPECT_NEAR(p.height(), c.height(), 0.5);
    EXPECT_NEAR(p.left(), ViewProbe::sceneRect(field).left(), 0.5);
    EXPECT_NEAR(c.right(), ViewProbe::sceneRect(field).right(), 0.5);
    EXPECT_EQ(ViewProbe::text(probe.item("welcomeFolderText")), "Choose your notes folder");

    // The list names each folder found and says where it is.
    QObject* list = picker->property("popup").value<QObject*>();
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "open");
    probe.waitForFrame();
    QStringList names;
    QStringList paths;
    for (QQuickItem* n : probe.items("welcomeFolderChoiceName"))
        if (ViewProbe::shows(n)) {
            names.append(ViewProbe::text(n));
            EXPECT_FALSE(uniform(probe.grab(n))) << "a name is not drawn: " << where(n);
        }
    for (QQuickItem* n : probe.items("welcomeFolderChoicePath"))
        if (ViewProbe::shows(n)) {
            paths.append(ViewProbe::text(n));
            EXPECT_FALSE(uniform(probe.grab(n))) << "a path is not drawn: " << where(n);
            EXPECT_TRUE(probe.inside(n)) << where(n);
        }
    // The keyboard's row stands out from the others, in both looks.
    QList<QQuickItem*> rows;
    for (QQuickItem* r : probe.items("welcomeFolderChoice"))
        if (ViewProbe::shows(r))
            rows.append(r);
    ASSERT_EQ(rows.size(), 2);
    for (const bool dark : {false, true}) {
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        probe.waitForFrame();
        const QImage shot = probe.grab();
        const qreal dpr = shot.devicePixelRatio();
        auto fill = [&](QQuickItem* r) {
            const QRectF box = ViewProbe::sceneRect(r);
            return shot.pixelColor(int((box.right() - 8) * dpr), int(box.center().y() * dpr));
        };
        const bool first = rows[0]->property("highlighted").toBool();
        ASSERT_NE(first, rows[1]->property("highlighted").toBool()) << "one row is the keyboard's";
        const QColor on = fill(first ? rows[0] : rows[1]);
        const QColor off = fill(first ? rows[1] : rows[0]);
        const int apart =
            std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) + std::abs(on.blue() - off.blue());
        EXPECT_GE(apart, 40) << (dark ? "dark: " : "light: ") << on.name().toStdString() << " beside "
                             << off.name().toStdString();
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
    probe.waitForFrame();
    EXPECT_EQ(names, (QStringList{"Reading", "Field notes"}));
    EXPECT_EQ(paths, (QStringList{"~/Graphs/Reading", "~/Documents/Obsidian/Field notes"}));

    const QString pictures = qEnvironmentVariable("KESTRIN_SCREENS_PICTURES");
    if (!pictures.isEmpty()) {
        for (const bool dark : {false, true}) {
            Theme::setForcedDark(dark);
            QmlTheme::shared().appearanceChanged();
            probe.waitForFrame();
            probe.grab().save(pictures + (dark ? "/welcome-dark.png" : "/welcome-light.png"));
        }
        Theme::setForcedDark(std::nullopt);
        QmlTheme::shared().appearanceChanged();
    }

    // A choice: the field shows it from "~", a long one cut in the middle.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    QMetaObject::invokeMethod(list, "close");
    probe.waitForFrame();
    QQuickItem* shownPath = probe.item("welcomeFolderText");
    EXPECT_EQ(ViewProbe::text(shownPath), "~/Documents/Obsidian/Field notes");
    EXPECT_FALSE(shownPath->property("truncated").toBool());
    const QString deep = home() + "/Documents/Work/Clients/2026/Northwind Traders/Shared knowledge base";
    ASSERT_TRUE(QDir().mkpath(deep));
    welcome.useNotesFolder(deep);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(shownPath).toStdString(),
              "~/Documents/Work/Clients/2026/Northwind Traders/Shared knowledge base");
    EXPECT_TRUE(shownPath->property("truncated").toBool());
    EXPECT_EQ(shownPath->property("elide").toInt(), int(Qt::ElideMiddle));
    EXPECT_LE(ViewProbe::sceneRect(shownPath).right(), p.right() + 0.5);
}
