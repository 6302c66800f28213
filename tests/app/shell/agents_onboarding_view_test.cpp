// The one-time agents page as a person sees it: the heading, the compact
// Agents pane, the first sync's progress following the store, and the two
// buttons that end the page; and the main window showing it until then.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/store/Store.h"
#include "app/shell/AgentsOnboardingModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

// Texts in failure messages as text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The initializer registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

// Gives each test its own index and notes host file in a temporary folder. Members are destroyed
// in reverse order, so the store goes before the folder it lives in, and the environment goes
// last.
class AgentsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is already constructed when SetUp runs, so these variables are in place before
        // a test starts a sync, not before the store exists.
        env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    }
    void TearDown() override
    {
        // Members are destroyed after TearDown, so waiting here keeps a running sync from losing
        // its store and folder. The wait gives up after a minute without failing the test.
        waitUntil([&] { return !store.syncing(); }, 60000);
    }
    void addNote()
    {
        const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
        // Writes the note straight into the index without a sync. The store shows it only after
        // the reload that follows.
        Indexer::indexNote({"n0", "Note", "Note\ntext", "Notes", "folder-notes", when, when}, *store.db());
        store.reload();
    }
    // Hands QML a plain pointer to the fixture's store. The probes are locals of the test body, so
    // they are gone before the store is.
    QVariantMap storeProperty() { return {{"store", QVariant::fromValue(&store)}}; }

    ScopedEnv env;
    TempDir dir;
    Store store{dir.file("index")};
};

} // namespace

TEST(AgentsOnboardingStatus, TheLineIsTheStoresStatusOnceThereIsOneOrASyncRuns)
{
    struct Case {
        bool syncing;
        const char* status;
        const char* line;
    };
    // The waiting line appears only when no sync runs and the status is empty. A running sync with
    // no status yet gives an empty line, not the waiting one.
    const Case cases[] = {
        {false, "", "Reading your notes…"},
        {true, "", ""},
        {true, "Reading notes… 40 of 900", "Reading notes… 40 of 900"},
        {false, "Synced 900 notes", "Synced 900 notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentsOnboardingModel::statusLineFor(c.syncing, c.status), c.line) << c.status;
}

TEST_F(AgentsPage, ShowsTheCompactPaneAndFollowsTheFirstSync)
{
    ViewProbe probe("AgentsOnboarding.qml", storeProperty(), QSize(900, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    EXPECT_EQ(ViewProbe::text(probe.item("agentsOnboardingTitle")), "Let your AI agent use your notes");
    EXPECT_EQ(ViewProbe::text(probe.item("agentsOnboardingSubtitle")),
              "Optional. Add Kestrin to Claude Code, Codex or any agent, and it can look things up in your notes "
              "for you.");
    // The compact pane: agent rows, no help link, no switches, no terminal section.
    QQuickItem* pane = probe.item("agentsPane");
    ASSERT_TRUE(pane);
    // In a window 900 wide, a centred pane of 480 spans 210 to 690, which puts its middle at 450.
    EXPECT_NEAR(pane->width(), 480, 0.5);
    EXPECT_NEAR(ViewProbe::sceneRect(pane).center().x(), 450, 1);
    EXPECT_TRUE(ViewProbe::shows(probe.item("agentRow_claude")));
    for (const char* hidden : {"agentsHelpLink", "redactSecrets", "allowWrite", "installCommand"})
        EXPECT_FALSE(ViewProbe::shows(probe.item(hidden))) << hidden;

    // Before any sync: the waiting line, no spinner, the first-read hint.
    QQuickItem* status = probe.item("agentsOnboardingStatus");
    EXPECT_EQ(ViewProbe::text(status), "Reading your notes…");
    EXPECT_FALSE(ViewProbe::shows(probe.item("agentsOnboardingSpinner")));
    EXPECT_TRUE(ViewProbe::shows(probe.item("agentsOnboardingHint")));
    for (const char* name :
         {"agentsOnboardingTitle", "agentsOnboardingStatus", "agentsOnboardingSkip", "agentsOnboardingContinue"})
        EXPECT_TRUE(probe.inside(probe.item(name))) << name;

    // While the store syncs: the spinner and the store's own status.
    // Looked at before the event loop runs again: a small library's sync can
    // end within one settle.
    store.startSync(true);
    ASSERT_TRUE(store.syncing());
    EXPECT_TRUE(ViewProbe::shows(probe.item("agentsOnboardingSpinner")));
    // Compared with the store's current status, not a fixed text, since the wording depends on how
    // far the sync has got.
    EXPECT_EQ(ViewProbe::text(status), store.status());
    ASSERT_TRUE(waitUntil([&] { return !store.syncing(); }, 60000));
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("agentsOnboardingSpinner")); }));
    // The expected line goes through the same function as the page, so the check also holds if the
    // sync ends with an empty status.
    EXPECT_EQ(ViewProbe::text(status), AgentsOnboardingModel::statusLineFor(false, store.status()));

    // The hint goes once notes are loaded.
    addNote();
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("agentsOnboardingHint")); }));
}

TEST_F(AgentsPage, SkipContinueAndReturnAllEndThePage)
{
    ViewProbe probe("AgentsOnboarding.qml", storeProperty(), QSize(900, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    // The signal is declared in QML, so it is looked up by name at run time.
    QSignalSpy finished(probe.view(), SIGNAL(finished()));
    EXPECT_EQ(ViewProbe::text(probe.item("agentsOnboardingSkip")), "Skip for now");
    EXPECT_EQ(ViewProbe::text(probe.item("agentsOnboardingContinue")), "Continue");
    for (const char* button : {"agentsOnboardingSkip", "agentsOnboardingContinue"})
        QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                          ViewProbe::sceneRect(probe.item(button)).center().toPoint());
    // The page only reports that it is finished and does not close itself, so the second button
    // can still be clicked after the first.
    EXPECT_EQ(finished.count(), 2);
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_EQ(finished.count(), 3);
}

TEST_F(AgentsPage, TheMainWindowShowsThePageUntilItIsFinished)
{
    Settings settings(dir.file("settings.json"));
    History history(settings, "history.v1");
    // With the tour done and a key present, the agents page is the one step left before the main
    // layout. Its own flag stays unset.
    settings.setBool("tour.done", true);
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << qPrintable(probe.error());
    EXPECT_EQ(model.screenName(), "agents");
    ASSERT_TRUE(probe.item("agentsOnboarding"));
    EXPECT_TRUE(ViewProbe::shows(probe.item("agentsOnboarding")));
    EXPECT_FALSE(probe.item("toolbar")->property("active").toBool());

    QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                      ViewProbe::sceneRect(probe.item("agentsOnboardingContinue")).center().toPoint());
    probe.waitForFrame();
    // The fallback is false, so a flag that was never written fails the check.
    EXPECT_TRUE(settings.boolValue("onboarding.agents.done", false));
    EXPECT_EQ(model.screenName(), "main");
    // The page must be gone from the item tree, not just hidden.
    EXPECT_FALSE(probe.item("agentsOnboarding"));
}
