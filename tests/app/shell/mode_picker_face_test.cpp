// The mode picker draws its selected label in the same face as its
// neighbours, under the default platform theme and under GTK's (which gives
// the desktop's font as the system one).
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "capture/XvfbDisplay.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/Theme.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// What decides how a label's glyphs look: the font asked for and the face the
// font database matched to it.
std::string face(QQuickItem* label)
{
    const QFont f = label->property("font").value<QFont>();
    const QFontInfo used(f);
    return QStringLiteral("%1 %2pt w%3 -> %4 %5 %6pt %7px w%8")
        .arg(f.family())
        .arg(f.pointSizeF())
        .arg(f.weight())
        .arg(used.family(), used.styleName())
        .arg(used.pointSizeF())
        .arg(used.pixelSize())
        .arg(used.weight())
        .toStdString();
}

void expectOneFace()
{
    TempDir dir;
    ScopedEnv env;
    // A window with a key syncs at once: from the notes host's own store.
    env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    Settings settings{dir.file("settings.json")};
    settings.setBool("onboarding.agents.done", true);
    settings.setBool("tour.done", true);
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    store.setHasKey(true);
    {
        MainWindowModel model(store, history, settings, {"Kestrin"});
        model.setAgentsPageAvailable(false);
        ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        const QFont theme = Theme::font(12);
        for (int selected : {1, 3}) {
            model.pickMode(selected);
            probe.waitForFrame();
            const QList<QQuickItem*> labels = probe.items("modeSegmentLabel");
            ASSERT_EQ(labels.size(), 4);
            const std::string selectedFace = face(labels[selected]);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(ViewProbe::text(labels[i]).toStdString());
                const QFont f = labels[i]->property("font").value<QFont>();
                // The theme's family and size, never a control font of the platform's.
                EXPECT_EQ(f.family(), theme.family());
                EXPECT_DOUBLE_EQ(f.pointSizeF(), theme.pointSizeF());
                EXPECT_EQ(face(labels[i]), selectedFace);
                EXPECT_DOUBLE_EQ(labels[i]->property("contentHeight").toReal(),
                                 labels[selected]->property("contentHeight").toReal());
            }
        }
    }
    waitUntil([&] { return !store.syncing(); }, 60000);
}

} // namespace

TEST(ModePickerFace, SelectedLabelInItsNeighboursFace) { expectOneFace(); }

// Runs the half below in a process of its own: the platform theme is chosen
// once, when the application starts, and GTK needs a display.
TEST(ModePickerFace, SelectedLabelInItsNeighboursFaceUnderGtk)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no Xvfb";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QPA_PLATFORMTHEME", "gtk3");
    env.insert("DISPLAY", QString::fromLatin1(display.name()));
    const ProcessResult r = runProgram(QCoreApplication::applicationFilePath(),
                                       {"--gtest_filter=ModePickerFaceChild.*", "--gtest_brief=0"}, env, {}, 240000);
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.constData();
}

TEST(ModePickerFaceChild, UnderGtk)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    ASSERT_TRUE(maps.readAll().contains("libqgtk3")) << "the GTK platform theme did not load";
    expectOneFace();
}
