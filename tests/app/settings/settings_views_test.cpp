// The settings window as a person sees it, drawn off screen: every tab with
// its pane, the controls of each pane inside the window, the sizes the tabs
// give the window, and the update rows following the updater.
#include "base/FileError.h"
#include "base/Settings.h"
#include "notes/NoteHTML.h"
#include "notes/store/Store.h"
#include "update/Updater.h"
#include "app/settings/AgentsPaneModel.h"
#include "app/settings/GeneralPaneModel.h"
#include "app/support/ViewProbe.h"
#include "app/theme/RGBA.h"
#include "app/theme/ThemeEngine.h"
#include "support/NotesHostLibrary.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Registered while the file's globals are set up, so googletest has it before any test starts and
// runs its set-up around the whole run. googletest owns the object: don't delete it. The pointer
// only gives the call a place to run at namespace scope.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

// A login item as the application gives one: enabled, message, set().
class FakeLoginItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    bool enabled() const { return enabled_; }
    QString message() const { return message_; }
    // Refuses whatever is asked: enabled stays false, and only a request to turn it on leaves a
    // message. GeneralPaneFollowsTheUpdater relies on this to see the switch fall back after a
    // click.
    Q_INVOKABLE void set(bool on)
    {
        enabled_ = false;
        message_ = on ? "Your desktop asked to approve this." : "";
        // Sent after both fields are written, and on every call: it is the notify signal of both
        // properties, so bindings read them during this emit. Without it a clicked switch would
        // have nothing telling it to read enabled again.
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    bool enabled_ = false;
    QString message_;
};

} // namespace

TEST(SettingsView, EveryTabShowsItsPane)
{
    // Declared before the probe, so it is destroyed after it. The properties carry plain pointers,
    // and the view must not outlive what they point to.
    Store store;
    QVariantMap props;
    props.insert("store", QVariant::fromValue(&store));
    props.insert("theme", QVariant::fromValue(&ThemeEngine::shared()));
    ViewProbe probe("SettingsView.qml", props, QSize(560, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());

    struct Tab {
        const char* tab;
        const char* pane;
        QStringList controls;
        bool fixed; // 560 × 600
    };
    // The rows stand in the order of the tabs, because the loop writes its index to currentIndex.
    // The appearance tab, for example, is row 4, the same number the next test uses to open it.
    const Tab tabs[] = {
        {"tabGeneral",
         "generalPane",
         {"versionValue", "checkForUpdates", "updateStatus", "autoCheckSwitch", "shareUsageSwitch", "whatIsSent",
          "reviewPermissions"},
         false},
        {"tabModels", "modelsPane", {"keyField", "saveKey", "answerModel", "voiceModel"}, false},
        {"tabCapture", "capturePane", {"captureKeySwitch", "readLinksSwitch", "linkPreviewsSwitch"}, false},
        {"tabHome", "homePane", {"discoveryOnSwitch", "dailyFindOnSwitch", "notificationsOnSwitch"}, false},
        {"tabAppearance", "appearancePane", {"pickerTitle"}, true},
        {"tabAgents",
         "agentsPane",
         {"agentRow_claude", "agentRow_codex", "agentRow_gemini", "agentRow_other", "hiddenFoldersToggle",
          "redactSecretsSwitch", "allowWriteSwitch"},
         true},
    };
    QQuickItem* bar = probe.item("settingsTabBar");
    ASSERT_TRUE(bar);
    // The bound has to equal the number of rows in tabs.
    for (int i = 0; i < 6; ++i) {
        const Tab& t = tabs[i];
        SCOPED_TRACE(t.tab);
        QQuickItem* button = probe.item(t.tab);
        ASSERT_TRUE(button);
        EXPECT_TRUE(ViewProbe::shows(button));
        // The tab is switched before its pane is looked up, since a pane may be made only when
        // first shown. The frame in between lets the pane be made and laid out, so that paneHeight
        // belongs to this tab.
        probe.view()->setProperty("currentIndex", i);
        probe.waitForFrame();
        QQuickItem* pane = probe.item(t.pane);
        ASSERT_TRUE(pane);
        EXPECT_TRUE(ViewProbe::shows(pane));
        const double height = probe.view()->property("paneHeight").toDouble();
        if (t.fixed) {
            EXPECT_EQ(height, 600);
        } else {
            EXPECT_GE(height, 420);
        }
        EXPECT_EQ(probe.view()->implicitWidth(), 560);
        // The window as sized for this tab holds every control.
        probe.resize(QSize(560, int(bar->height() + height)));
        for (const QString& name : t.controls) {
            QQuickItem* control = probe.item(name);
            ASSERT_TRUE(control) << qPrintable(name);
            EXPECT_TRUE(ViewProbe::shows(control)) << where(control);
            // On a tab of fixed height the controls need to show but may lie beyond the window's
            // edge; on the others every listed control must fit.
            if (!t.fixed) {
                EXPECT_TRUE(probe.inside(control)) << where(control);
            }
        }
        // The other panes do not show.
        for (const Tab& other : tabs) {
            // Both names refer into the same array, so comparing addresses skips the open tab's
            // own row. A pane that isn't made yet has no item and counts as not showing.
            if (&other != &t && probe.item(other.pane)) {
                EXPECT_FALSE(ViewProbe::shows(probe.item(other.pane))) << other.pane;
            }
        }
    }
}

namespace {

// Only red, green and blue are passed on. A translucent colour has to go through over() first, or
// its alpha would play no part in the ratio.
double contrast(const QColor& a, const QColor& b)
{
    return Theme::contrastRatio(RGBA{a.redF(), a.greenF(), a.blueF()}, RGBA{b.redF(), b.greenF(), b.blueF()});
}

// A translucent colour as drawn on an opaque one.
QColor over(const QColor& top, const QColor& below)
{
    // Each channel is mixed as top × a + below × (1 − a): black at half alpha over white gives 0 ×
    // 0.5 + 1 × 0.5 = 0.5, a middle grey. The result is opaque, and the alpha of the lower colour
    // is ignored, so that one must be opaque already.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

} // namespace

// The window in the application's own look, light and dark: tab titles and
// symbols that read on the bar, buttons drawn as buttons on their card,
// switch labels centred on their switches, and the appearance picker (whose
// tiles fetch fonts) made only once its tab is shown.
TEST(SettingsView, TheFormsLookLikeTheRestOfTheApplication)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The forced look is shared by the whole process, so it is set before the view is loaded,
        // with appearanceChanged() to announce it, and given back after the loop.
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        // Store and view are made anew for each look. The check that the appearance pane doesn't
        // exist yet needs a window whose tabs have not been used.
        Store store;
        QVariantMap props;
        props.insert("store", QVariant::fromValue(&store));
        props.insert("theme", QVariant::fromValue(&ThemeEngine::shared()));
        ViewProbe probe("SettingsView.qml", props, QSize(560, 640));
        ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());

        const QColor bar = Theme::background(dark);
        const QList<QQuickItem*> labels = probe.items("tabLabel");
        const QList<QQuickItem*> symbols = probe.items("tabSymbol");
        // The counts are asserted first because a loop over an empty list would pass without
        // checking anything.
        ASSERT_EQ(labels.size(), 6);
        ASSERT_EQ(symbols.size(), 6);
        // Text has to reach 4.5 and the symbols below 3.0, the WCAG minimums for normal text and
        // for graphics. Colours are laid over the bar first, as they may be translucent.
        for (QQuickItem* label : labels)
            EXPECT_GE(contrast(over(label->property("color").value<QColor>(), bar), bar), 4.5) << where(label);
        for (QQuickItem* symbol : symbols)
            EXPECT_GE(contrast(over(symbol->property("color").value<QColor>(), bar), bar), 3.0) << where(symbol);
        // Footnotes of panes that don't show are passed over.
        for (QQuickItem* note : probe.items("sectionFootnote"))
            if (ViewProbe::shows(note)) {
                EXPECT_GE(contrast(over(note->property("color").value<QColor>(), bar), bar), 4.5) << where(note);
            }

        // Buttons stand out from the card they sit on.
        const QImage window = probe.grab();
        for (const char* name : {"checkForUpdates", "reviewPermissions"}) {
            QQuickItem* button = probe.item(name);
            ASSERT_TRUE(button && ViewProbe::shows(button)) << name;
            // The item's rectangle is in logical units while the grabbed image is in device
            // pixels, hence the factor. With a left edge at 100 and a ratio of 2, the two samples
            // are taken at x = 212 and x = 188, six units to either side of the edge at mid
            // height.
            const QRectF r = ViewProbe::sceneRect(button);
            const qreal dpr = window.devicePixelRatio();
            const QColor inside = window.pixelColor(int((r.left() + 6) * dpr), int(r.center().y() * dpr));
            const QColor outside = window.pixelColor(int((r.left() - 6) * dpr), int(r.center().y() * dpr));
            EXPECT_NE(inside, outside) << name << " has no button look";
        }

        // A switch's label is centred on its switch.
        for (const char* name : {"autoCheck", "shareUsage"}) {
            // Label and switch are found by a shared prefix: "autoCheck" gives autoCheckLabel and
            // autoCheckSwitch. Renaming either item breaks the pair.
            QQuickItem* label = probe.item(QString(name) + "Label");
            QQuickItem* toggle = probe.item(QString(name) + "Switch");
            ASSERT_TRUE(label && toggle) << name;
            EXPECT_NEAR(ViewProbe::sceneRect(label).center().y(), ViewProbe::sceneRect(toggle).center().y(), 1.0)
                << where(label) << " / " << where(toggle);
        }

        EXPECT_EQ(probe.item("appearancePane"), nullptr) << "the picker is not made while its tab is hidden";
        probe.view()->setProperty("currentIndex", 4);
        probe.waitForFrame();
        ASSERT_TRUE(probe.item("appearancePane"));
        EXPECT_TRUE(ViewProbe::shows(probe.item("appearancePane")));
    }
    // Ends the forcing. The loop finishes on dark, and tests run later in the same process would
    // otherwise inherit it.
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

TEST(SettingsView, GeneralPaneFollowsTheUpdater)
{
    TempDir dir;
    Settings settings(dir.file("settings.json"));
    Updater::Host host;
    host.version = "1.2.3";
    // The release flag and the application folder set this host apart from the source build below,
    // which leaves both at their defaults and gets no check to press.
    host.releaseBuild = true;
    host.appRoot = "/opt/kestrin";
    // The feed address points at this machine, and the test never asks for a check: the states are
    // handed in through present().
    Updater updater(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, host, false);
    FakeLoginItem login;
    // Login item, model and probe are declared in the order they use each other, so the view goes
    // first at the end and the objects behind it last.
    GeneralPaneModel model(settings, updater, &login);
    ViewProbe probe("GeneralPane.qml", modelProperty(&model), QSize(560, 900));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());

    {
        // A build from source: why, in full, and no check to press.
        Updater::Host source;
        source.version = "1.2.3";
        Updater fromSource(QUrl("http://127.0.0.1:1/feed.json"), QString(), settings, source, false);
        GeneralPaneModel sourceModel(settings, fromSource, &login);
        ViewProbe sourceProbe("GeneralPane.qml", modelProperty(&sourceModel), QSize(560, 900));
        ASSERT_TRUE(sourceProbe.ok()) << qPrintable(sourceProbe.error());
        QQuickItem* status = sourceProbe.item("updateStatus");
        EXPECT_TRUE(ViewProbe::shows(status));
        EXPECT_EQ(ViewProbe::text(status),
                  "This copy is managed by your package manager or was built from source; update it there.");
        // An elided label keeps its whole text property, so comparing the text would not notice a
        // sentence cut short on screen.
        EXPECT_FALSE(status->property("truncated").toBool());
        EXPECT_TRUE(sourceProbe.inside(status));
        EXPECT_FALSE(sourceProbe.item("checkForUpdates")->isEnabled());
        EXPECT_FALSE(ViewProbe::shows(sourceProbe.item("updateNow")));
        EXPECT_FALSE(sourceProbe.item("autoCheckSwitch")->isEnabled());
    }

    // The button is looked up once and kept: the updater's states change its label and whether it
    // is enabled, while the item stays the same.
    QQuickItem* check = probe.item("checkForUpdates");
    EXPECT_EQ(ViewProbe::text(check), "Check for Updates");
    EXPECT_FALSE(ViewProbe::shows(probe.item("updateNow")));
    EXPECT_EQ(ViewProbe::text(probe.item("updateStatus")), "Not checked yet");
    EXPECT_EQ(ViewProbe::text(probe.item("versionValue")), "1.2.3");

    // present() puts the updater straight into a state without any download or check. The pane is
    // read only after the next frame, when its bindings and layout have caught up.
    updater.present(Updater::State::checking);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(check), "Checking…");
    EXPECT_FALSE(check->isEnabled());

    UpdateFeed feed;
    feed.version = "2.0";
    // The feed gives the version named in the status line, "2.0" here. Only this state offers the
    // update button; it is gone again once downloading starts.
    updater.present(Updater::State::available, 0, {}, feed);
    probe.waitForFrame();
    EXPECT_TRUE(check->isEnabled());
    EXPECT_TRUE(ViewProbe::shows(probe.item("updateNow")));
    EXPECT_EQ(ViewProbe::text(probe.item("updateStatus")), "Version 2.0 is available.");
    // Progress is a fraction from 0 to 1: 0.42 is shown as 42%.
    updater.present(Updater::State::downloading, 0.42);
    probe.waitForFrame();
    EXPECT_FALSE(ViewProbe::shows(probe.item("updateNow")));
    EXPECT_EQ(ViewProbe::text(probe.item("updateStatus")), "Downloading… 42%");

    // What is sent: closed at first, then the payload, then the sentence when sharing is off.
    EXPECT_FALSE(ViewProbe::shows(probe.item("usageText")));
    // A real click at the middle of the item, in scene coordinates, so it also fails if something
    // else covers the item.
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                      ViewProbe::sceneRect(probe.item("whatIsSent")).center().toPoint());
    probe.waitForFrame();
    ASSERT_TRUE(ViewProbe::shows(probe.item("usageText")));
    EXPECT_TRUE(ViewProbe::text(probe.item("usageText")).contains("\"id\""));
    // Changed while the text is open: it must turn into the sentence by itself, without being
    // closed and opened again.
    model.setShareUsage(false);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(probe.item("usageText")), "Nothing: sharing is off.");

    // Open at login: a refused change shows the message and the real state.
    QQuickItem* loginSwitch = probe.item("openAtLoginSwitch");
    ASSERT_TRUE(loginSwitch);
    EXPECT_TRUE(ViewProbe::shows(loginSwitch));
    EXPECT_FALSE(ViewProbe::shows(probe.item("loginMessage")));
    // The click toggles the switch on its own before the login item answers. FakeLoginItem
    // refuses, so the switch has to return to off and the message has to appear.
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, ViewProbe::sceneRect(loginSwitch).center().toPoint());
    probe.waitForFrame();
    EXPECT_FALSE(loginSwitch->property("checked").toBool());
    EXPECT_EQ(ViewProbe::text(probe.item("loginMessage")), "Your desktop asked to approve this.");
}

TEST(SettingsView, AgentsPaneSwitchesShowWhatIsSaved)
{
    Store store;
    QVariantMap props;
    props.insert("store", QVariant::fromValue(&store));
    // No model is passed here, unlike in the folder test below: the pane must load with a store
    // alone.
    ViewProbe probe("AgentsPane.qml", props, QSize(520, 900));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    for (const char* name : {"agentsHelpLink", "installCommand", "copyDiagnostics", "rerunSetup", "commandStatus"})
        EXPECT_TRUE(ViewProbe::shows(probe.item(name))) << name;
    EXPECT_EQ(ViewProbe::text(probe.item("hiddenFoldersLabel")), "Hide folders from AI and agents…");
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                      ViewProbe::sceneRect(probe.item("hiddenFoldersToggle")).center().toPoint());
    probe.waitForFrame();
    // The store has no folders, so the opened list shows its empty notice instead of rows.
    EXPECT_TRUE(ViewProbe::shows(probe.item("noFolders")));

    // The compact variant: no help link, switches or terminal section.
    probe.view()->setProperty("compact", true);
    probe.waitForFrame();
    for (const char* name : {"agentsHelpLink", "redactSecretsSwitch", "allowWriteSwitch", "installCommand"})
        EXPECT_FALSE(ViewProbe::shows(probe.item(name))) << name;
    EXPECT_TRUE(ViewProbe::shows(probe.item("agentRow_claude")));
}

TEST(SettingsView, AgentsPaneFolderRowsShowWhatIsHidden)
{
    TempDir dir;
    const QString home = "x-coredata://TEST/ICFolder/p1";
    const QString work = "x-coredata://TEST/ICFolder/p2";
    // The host gets its folders before the store is opened and the notes are made, since each note
    // is placed by folder id.
    useFreshNotesHost(dir, {{home, "Home"}, {work, "Work"}});
    Store store(dir.file("index"));
    makeHostNote(store, home, "Plants", plainNoteHTML("Plants", "Water on Sundays"));
    makeHostNote(store, work, "Standup", plainNoteHTML("Standup", "Notes from the standup"));

    const QString policyFile = dir.file("access.json");
    // Captured by reference in savePolicy, so the test can make saving fail after the model has
    // its environment. Like policyFile, it has to outlive the model.
    bool failSaves = false;
    AgentsPaneModel::Environment e;
    e.home = dir.path();
    e.toolPath = programPath("kestrin");
    e.pathVariable = "/usr/bin:/bin";
    e.policyPath = policyFile;
    e.readPolicy = [&] { return AccessPolicy::readFrom(policyFile); };
    e.savePolicy = [&](const AccessPolicy& p) {
        // Thrown before anything is written, so the file keeps the last policy that was saved.
        if (failSaves)
            throw FileError("The disk is full.");
        p.saveTo(policyFile);
    };
    // Does nothing, which keeps the test off the desktop's clipboard.
    e.copyText = [](const QString&) {};
    AgentsPaneModel pane(e);
    pane.setStore(&store);
    QVariantMap props;
    props.insert("store", QVariant::fromValue(&store));
    props.insert("model", QVariant::fromValue(&pane));
    ViewProbe probe("AgentsPane.qml", props, QSize(520, 900));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    // Items are looked up by name on every call rather than kept, as the rows may be made again
    // when the list changes.
    const auto click = [&](const char* name) {
        QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                          ViewProbe::sceneRect(probe.item(name)).center().toPoint());
        probe.waitForFrame();
    };
    const auto checked = [&](const char* name) { return probe.item(name)->property("checked").toBool(); };
    click("hiddenFoldersToggle");
    for (const char* name : {"folder_Home", "folder_Work"}) {
        ASSERT_TRUE(ViewProbe::shows(probe.item(name))) << name;
        EXPECT_FALSE(checked(name)) << name;
    }
    EXPECT_EQ(probe.item("folder_Home")->property("text").toString(), "Home");

    click("folder_Work");
    EXPECT_TRUE(checked("folder_Work"));
    // Read back from the file, not from the model, to prove the click was saved. The policy holds
    // the folder's name, not its id.
    EXPECT_EQ(AccessPolicy::loadFrom(policyFile).excludeFolders, QStringList({"Work"}));
    EXPECT_EQ(ViewProbe::text(probe.item("hiddenFoldersLabel")), "Hidden from AI and agents: 1 folder");

    // A change that isn't saved never shows as made.
    failSaves = true;
    // This save throws: the clicked row must go back to unchecked, the row saved earlier must stay
    // checked, and the error must show.
    click("folder_Home");
    EXPECT_FALSE(checked("folder_Home"));
    EXPECT_TRUE(checked("folder_Work"));
    EXPECT_TRUE(ViewProbe::shows(probe.item("policyError")));

    // The search narrows the rows; the rows left keep what they show.
    pane.setFolderSearch("wo");
    probe.waitForFrame();
    // A row filtered out may be destroyed or merely hidden; either is accepted.
    const QQuickItem* gone = probe.item("folder_Home");
    EXPECT_FALSE(gone && ViewProbe::shows(gone));
    ASSERT_TRUE(ViewProbe::shows(probe.item("folder_Work")));
    EXPECT_TRUE(checked("folder_Work"));
}

#include "settings_views_test.moc"
