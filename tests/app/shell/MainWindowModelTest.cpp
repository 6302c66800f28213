// The main window's state: launch switches, which screen shows, the toolbar's
// actions, the layout rules and the sync item.
#include "base/Settings.h"
#include "notes/store/NotesFolderWatcher.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/SyncStatus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Gives each test its own settings file, history and store in a temporary folder. The model works
// on these same objects, so a test drives it from outside by changing the store or the settings
// after make().
class MainWindowTest : public ::testing::Test {
protected:
    // Without arguments the model sees just the program name, so no launch switch applies.
    // Whatever must hold at construction (watch limits, a held first frame, the notes folder) has
    // to be set before this call.
    std::unique_ptr<MainWindowModel> make(const QStringList& args = {"Kestrin"})
    {
        return std::make_unique<MainWindowModel>(store, history, settings, args);
    }
    // No key is the starting point, so a new model opens on the welcome screen until a test calls
    // setHasKey(true).
    void SetUp() override { store.setHasKey(false); }
    void TearDown() override
    {
        // The shared settings and the message handler were touched only if the notes folder was
        // set up in full. Otherwise previousHandler is still null, and installing that would
        // replace whatever handler is in place with Qt's default.
        if (!vaultInUse)
            return;
        // The shared pointer refers to this fixture's member, which is destroyed right after
        // TearDown, so it has to be cleared here.
        Settings::setShared(nullptr);
        qInstallMessageHandler(previousHandler);
    }
    // A notes folder of three folders, read from the program's settings as
    // the watcher reads it; the watcher's messages kept out of the log.
    void useThreeFolderVault()
    {
        for (const char* rel : {"A/One.md", "B/Two.md", "C/Three.md"}) {
            const QString path = dir.file(QStringLiteral("vault/") + QLatin1String(rel));
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            // A fatal assertion leaves only this helper, not the test that called it, so callers
            // wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("# Note\n");
        }
        qunsetenv("KESTRIN_NOTES_FOLDER");
        Settings::setShared(&settings);
        settings.setString("notesFolder", dir.file("vault"));
        previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        // Set last, so that a failure while writing the files leaves TearDown nothing to undo.
        vaultInUse = true;
    }
    // Declared first because the settings and the store take their paths from it. Members are
    // destroyed in reverse order, so the folder outlives both.
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    bool vaultInUse = false;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST(MainWindowLaunch, InitialModeFollowsTheSwitchOrderNotTheArgumentOrder)
{
    // Insights wins over Ask although Ask comes first on the command line, and Reminders wins over
    // Search. A switch must match as a whole: "--tab-searching" does not count as "--tab-search"
    // and leaves Home.
    const std::pair<QStringList, Mode> cases[] = {
        {{"Kestrin"}, Mode::home},
        {{"Kestrin", "--tab-ask", "--tab-insights"}, Mode::insights},
        {{"Kestrin", "--demo-chat"}, Mode::ask},
        {{"Kestrin", "--tab-search", "--tab-reminders"}, Mode::reminders},
        {{"Kestrin", "--tab-search"}, Mode::search},
        {{"Kestrin", "--tab-searching"}, Mode::home},
    };
    for (const auto& [args, mode] : cases)
        EXPECT_EQ(MainWindowModel::initialMode(args), mode) << args.join(' ').toStdString();
}

TEST_F(MainWindowTest, LaunchSwitchesSetTheTourStepAndThePicker)
{
    auto m = make({"Kestrin", "--tour", "5", "--show-picker"});
    EXPECT_EQ(m->tourStep(), TourStep::privacy);
    EXPECT_TRUE(m->showDesign());
    // 5 still names a step; 6 is out of range and gives no tour at all, not the nearest step.
    auto plain = make({"Kestrin", "--tour", "6"});
    EXPECT_FALSE(plain->tourStep());
    EXPECT_FALSE(plain->showDesign());
    EXPECT_EQ(plain->mode(), Mode::home);
}

TEST_F(MainWindowTest, WelcomeWithoutAKeyThenAgentsPageThenMainLayout)
{
    auto m = make();
    QSignalSpy screens(m.get(), &MainWindowModel::screenChanged);
    EXPECT_EQ(m->screen(), MainWindowModel::Screen::welcome);
    EXPECT_FALSE(m->toolbarShown());
    store.setHasKey(true);
    EXPECT_EQ(m->screen(), MainWindowModel::Screen::agents);
    EXPECT_EQ(m->screenName(), "agents");
    EXPECT_FALSE(m->toolbarShown());
    m->finishAgentsPage();
    EXPECT_TRUE(settings.boolValue("onboarding.agents.done", false));
    EXPECT_EQ(m->screen(), MainWindowModel::Screen::main);
    EXPECT_TRUE(m->toolbarShown());
    // Two changes so far: welcome to agents when the key arrived, then agents to main when the
    // page was finished.
    EXPECT_EQ(screens.count(), 2);
    // "Run first-time setup again" (the settings window) shows the page at once, and finishing it again hides it.
    settings.setBool("onboarding.agents.done", false);
    // Writing the setting is enough: the model follows it without being called, which makes the
    // third change.
    EXPECT_EQ(m->screenName(), "agents");
    EXPECT_EQ(screens.count(), 3);
    m->finishAgentsPage();
    EXPECT_EQ(m->screenName(), "main");
    // Removing the key brings the welcome screen back; the window's state stays.
    m->setMode(Mode::search);
    m->selectNote("n1");
    store.setHasKey(false);
    EXPECT_EQ(m->screenName(), "welcome");
    EXPECT_EQ(m->mode(), Mode::search);
    EXPECT_EQ(m->selected(), QString("n1"));
}

TEST_F(MainWindowTest, WithoutTheAgentsPageTheMainLayoutShows)
{
    auto m = make();
    m->setAgentsPageAvailable(false);
    store.setHasKey(true);
    // screen() still reports the agents step; screenName() and toolbarShown() are what take the
    // missing page into account. The step is not marked as done either, as the last check shows.
    EXPECT_EQ(m->screen(), MainWindowModel::Screen::agents);
    EXPECT_EQ(m->screenName(), "main");
    EXPECT_TRUE(m->toolbarShown());
    EXPECT_FALSE(settings.contains("onboarding.agents.done"));
}

TEST_F(MainWindowTest, HomeButtonAndPicker)
{
    auto m = make();
    EXPECT_EQ(m->homeSymbol(), "house.fill");
    // Home is not among the picker's modes, so no segment is selected. The others count from 0 in
    // the order of pickerModes(), which makes Search 1.
    EXPECT_EQ(m->pickerIndex(), -1);
    EXPECT_EQ(m->pickerModes(), QStringList({"Ask", "Search", "Reminders", "Insights"}));
    m->selectNote("n1");
    m->pickMode(1); // Search keeps the selection
    EXPECT_EQ(m->mode(), Mode::search);
    EXPECT_EQ(m->homeSymbol(), "house");
    EXPECT_EQ(m->pickerIndex(), 1);
    EXPECT_EQ(m->selected(), QString("n1"));
    m->goHome(); // Home clears it
    EXPECT_EQ(m->mode(), Mode::home);
    EXPECT_FALSE(m->selected());
}

TEST_F(MainWindowTest, NewChatShowsAskAndResetsTheConversation)
{
    auto m = make();
    m->selectNote("n1");
    QSignalSpy reset(m.get(), &MainWindowModel::conversationResetRequested);
    m->newChat();
    EXPECT_EQ(m->mode(), Mode::ask);
    EXPECT_EQ(reset.count(), 1);
    // Unlike goHome(), a new chat leaves the selected note alone.
    EXPECT_EQ(m->selected(), QString("n1"));
}

TEST_F(MainWindowTest, NoteRequestsAreFreshEachTime)
{
    auto m = make();
    m->openNewNote(false);
    ASSERT_TRUE(m->noteRequest());
    const QUuid first = m->noteRequest()->id;
    EXPECT_FALSE(m->noteRequest()->dictate);
    // A second request needs no closeNewNote() first: it replaces the open one and gets a new id.
    m->openNewNote(true);
    EXPECT_NE(m->noteRequest()->id, first);
    EXPECT_TRUE(m->noteRequest()->dictate);
    m->saveAnswerAsNote("Title", "Body");
    EXPECT_FALSE(m->noteRequest()->dictate);
    EXPECT_EQ(m->noteRequest()->prefill, std::make_pair(QString("Title"), QString("Body")));
    m->closeNewNote();
    EXPECT_FALSE(m->noteRequest());
}

TEST_F(MainWindowTest, SearchFromAskKeepsTheSelection)
{
    auto m = make();
    m->selectNote("n1");
    m->searchFromAsk("budget");
    EXPECT_EQ(m->mode(), Mode::search);
    EXPECT_EQ(m->searchQuery(), "budget");
    EXPECT_EQ(m->selected(), QString("n1"));
    m->showReminders();
    EXPECT_EQ(m->mode(), Mode::reminders);
    EXPECT_FALSE(m->selected());
}

TEST(MainWindowLayout, WidthRulesAndModeNames)
{
    EXPECT_TRUE(MainWindowModel::isWideLayout(1080));
    EXPECT_FALSE(MainWindowModel::isWideLayout(1079.5));
    // The expected widths fit 32% of the window's width kept between 420 and 500: 1080 gives 345.6
    // and 1300 gives 416, both raised to 420; 1400 gives 448; 1600 gives 512, cut to 500.
    EXPECT_EQ(WindowState::sidePaneWidth(1080), 420);
    EXPECT_EQ(WindowState::sidePaneWidth(1300), 420);
    EXPECT_EQ(WindowState::sidePaneWidth(1400), 448);
    EXPECT_EQ(WindowState::sidePaneWidth(1600), 500);
    // Ask and Search show the pane even when the second argument is false, Home only when it is
    // true, Reminders and Insights in neither case.
    EXPECT_TRUE(WindowState::sidePaneShown(Mode::ask, false));
    EXPECT_TRUE(WindowState::sidePaneShown(Mode::search, false));
    EXPECT_FALSE(WindowState::sidePaneShown(Mode::home, false));
    EXPECT_TRUE(WindowState::sidePaneShown(Mode::home, true));
    EXPECT_FALSE(WindowState::sidePaneShown(Mode::reminders, true));
    EXPECT_FALSE(WindowState::sidePaneShown(Mode::insights, true));
    EXPECT_EQ(MainWindowModel::modeNamed("reminders"), Mode::reminders);
    // Names are matched with their case, and an unknown or empty name falls back to Home.
    EXPECT_EQ(MainWindowModel::modeNamed("Reminders"), Mode::home);
    EXPECT_EQ(MainWindowModel::modeNamed(""), Mode::home);
    EXPECT_EQ(MainWindowModel::modeNamed("settings"), Mode::home);
}

TEST(SyncStatusRules, LabelAndHelpTag)
{
    using L = SyncStatus::Label;
    EXPECT_EQ(SyncStatus::labelFor(false, std::nullopt), L::sync);
    // A running sync hides an earlier error: the spinner wins over the problem label.
    EXPECT_EQ(SyncStatus::labelFor(true, QString("boom")), L::spinner);
    EXPECT_EQ(SyncStatus::labelFor(false, QString("")), L::problem); // any text, even empty
    EXPECT_EQ(SyncStatus::helpFor(std::nullopt, ""), "Sync with your notes");
    EXPECT_EQ(SyncStatus::helpFor(std::nullopt, "12 notes · 3 updated · synced 10:02"),
              "12 notes · 3 updated · synced 10:02. Click to sync now.");
    // An error replaces the status line and, as the last check shows, the polling notice too.
    // Without an error the notice follows on a line of its own.
    EXPECT_EQ(SyncStatus::helpFor(QString("Notes access was denied."), "12 notes"),
              "Sync problem: Notes access was denied.");
    const QString notice = SyncStatus::pollingNotice(30);
    EXPECT_EQ(SyncStatus::helpFor(std::nullopt, "12 notes", notice), "12 notes. Click to sync now.\n" + notice);
    EXPECT_EQ(SyncStatus::helpFor(QString("Notes access was denied."), "12 notes", notice),
              "Sync problem: Notes access was denied.");
}

// Past the system's limit on watched folders, the window's sync item says
// how changes are found from then on; within it, nothing is said.
TEST_F(MainWindowTest, TheSyncItemSaysWhenTheNotesFolderIsPolled)
{
    // The helper must have succeeded before a model is made, since the model's watcher reads the
    // folder from the settings it writes.
    ASSERT_NO_FATAL_FAILURE(useThreeFolderVault());
    {
        auto within = make();
        // Without this wait the check below could pass merely because the folder had not been
        // walked yet.
        ASSERT_TRUE(test::waitUntil([&] { return within->folderWatcher() && within->folderWatcher()->ready(); }));
        EXPECT_FALSE(within->syncStatus()->help().contains("limit on watched folders"))
            << within->syncStatus()->help().toStdString();
    }
    // Three subfolders exceed a limit of 2. The interval of 30000 appears as 30 in the notice, so
    // this value and pollingNotice(30) must change together.
    NotesFolderWatcher::setLimitsForTesting(2, 30000);
    // The limits are static and would carry over into later tests. The model is declared after
    // this guard, so it is destroyed while the limits still hold.
    auto unset = qScopeGuard([] { NotesFolderWatcher::setLimitsForTesting(0, 0); });
    auto past = make();
    // The watch's walk runs on a worker: what it found arrives after.
    EXPECT_TRUE(test::waitUntil([&] {
        return past->syncStatus()->help().endsWith("\n" + SyncStatus::pollingNotice(30));
    })) << past->syncStatus()->help().toStdString();
}

// The watch walks the whole notes folder: at a launch it waits for the
// window's first frame (here past the limit, so that whether it ran shows).
TEST_F(MainWindowTest, TheNotesFolderIsWatchedOnceTheFirstFrameIsDrawn)
{
    ASSERT_NO_FATAL_FAILURE(useThreeFolderVault());
    NotesFolderWatcher::setLimitsForTesting(2, 30000);
    auto unset = qScopeGuard([] { NotesFolderWatcher::setLimitsForTesting(0, 0); });

    // The hold must come before make(), or the model could start its watch at once.
    FirstFrame::hold();
    auto released = qScopeGuard([] { FirstFrame::release(); });
    auto model = make();
    EXPECT_EQ(model->folderWatcher(), nullptr);
    EXPECT_FALSE(model->syncStatus()->help().contains(SyncStatus::pollingNotice(30)))
        << model->syncStatus()->help().toStdString();
    // The guard covers an early exit only. From here the test releases the frame itself, so the
    // guard is dismissed to keep it from releasing a second time.
    released.dismiss();
    FirstFrame::release();
    EXPECT_TRUE(test::waitUntil([&] {
        return model->syncStatus()->help().endsWith("\n" + SyncStatus::pollingNotice(30));
    })) << model->syncStatus()->help().toStdString();
}

TEST(SyncStatusItem, ShowsTheStoresState)
{
    test::TempDir dir;
    Store fresh(dir.file("index"));
    SyncStatus idle(fresh);
    EXPECT_EQ(idle.label(), "sync");
    EXPECT_EQ(idle.title(), "Sync");
    EXPECT_EQ(idle.symbol(), "arrow.triangle.2.circlepath");
    EXPECT_EQ(idle.help(), "Sync with your notes");
    EXPECT_TRUE(idle.enabled());

    // An index that cannot be opened: the store carries the error.
    QFile blocker(dir.file("file"));
    // A plain file stands where the index path needs a folder, so "file/index" cannot be created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Store broken(dir.file("file/index"));
    // Fatal, because the error is dereferenced further down.
    ASSERT_TRUE(broken.error());
    SyncStatus problem(broken);
    EXPECT_EQ(problem.label(), "problem");
    EXPECT_EQ(problem.title(), "Sync problem");
    EXPECT_EQ(problem.symbol(), "exclamationmark.triangle");
    EXPECT_EQ(problem.help(), "Sync problem: " + *broken.error());
    problem.syncNow(); // without an index the store returns at once
    EXPECT_FALSE(broken.syncing());
}

TEST_F(MainWindowTest, TheWindowsConversationTakesTheHomeQuestionAndStartsOverOnNewChat)
{
    // A store whose index could not be opened answers at once, without a request.
    QFile blocker(dir.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Store noIndex(dir.file("blocker/index"));
    // Built directly, since make() would use the fixture's working store.
    MainWindowModel m(noIndex, history, settings, {"Kestrin"});
    ASSERT_TRUE(m.chat());
    QSignalSpy busy(&m, &MainWindowModel::conversationBusyChanged);
    m.askFromHome("Where is the ferry timetable?");
    // The question and its answer are both present as soon as askFromHome() returns, so nothing is
    // waited for. The size check is fatal because both turns are indexed next.
    ASSERT_EQ(m.chat()->turns().size(), 2);
    EXPECT_EQ(m.chat()->turns()[0].text, "Where is the ferry timetable?");
    EXPECT_EQ(m.chat()->turns()[1].text, "The notes index isn't available.");
    EXPECT_EQ(busy.count(), 2); // on, then off again
    EXPECT_FALSE(m.conversationBusy());

    m.newChat();
    EXPECT_TRUE(m.chat()->turns().isEmpty());
}
