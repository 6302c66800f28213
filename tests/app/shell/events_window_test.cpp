// What changes the main window from outside its screens: the key task that
// syncs when a key is saved, --select-first, the notifications it answers
// while its main layout is shown, the tour's start by itself, the demo
// reel's commands, the busy mirror and the Home screen's question.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "devtools/DemoReel.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using test::ScopedEnv;

// A window's surroundings without any QML: the tests call rootShown, mainLayoutShown and
// mainLayoutHidden themselves, in place of the views. SetUp leaves a state with a key saved and
// both the agents page and the tour done; a test that needs the welcome screen or an unfinished
// tour undoes its part before it makes the window.
class WindowEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.setHasKey(true);
        settings.setBool("onboarding.agents.done", true);
        settings.setBool("tour.done", true);
    }
    void addNotes(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Note i is dated i days back, so a higher number means an older note: addNotes(3)
            // gives n0 from now, n1 from yesterday and n2 from two days ago. Tests rely on n0
            // being the newest.
            const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
            const RawNote n{QString("n%1").arg(i),
                            QString("Note %1").arg(i),
                            QString("Note %1\ntext").arg(i),
                            "Notes",
                            "folder-notes",
                            when,
                            when};
            Indexer::indexNote(n, *store.db());
        }
        // The notes were written straight to the database, behind the store's back, so it has to
        // load them again.
        store.reload();
    }
    // Each call gives a separate window over the same store, history and settings, which is how a
    // test reopens a window. The first argument is the program's name, as on a command line.
    std::unique_ptr<MainWindowModel> make(const QStringList& args = {"Kestrin"})
    {
        return std::make_unique<MainWindowModel>(store, history, settings, args);
    }

    // The order matters: members are built from top to bottom, and each one below uses the
    // directory or the settings above it. They are destroyed in reverse, so the directory goes
    // last.
    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
};

} // namespace

TEST_F(WindowEvents, AKeyStartsOneSyncAndAReopenedWindowWithin180sStartsNone)
{
    ScopedEnv env;
    env.set("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    store.setHasKey(false);
    auto window = make();
    window->rootShown();
    // The condition is never true, so this is a plain wait of 100 ms that gives an unwanted sync
    // the time to show itself.
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(store.lastSync()); // nothing syncs on the welcome screen
    EXPECT_TRUE(store.status().isEmpty());

    // Connected before the key is saved, so the signal can't be missed however early it comes.
    QSignalSpy finished(window.get(), &MainWindowModel::keyTaskFinished);
    store.setHasKey(true); // the first key is saved
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(store.lastSync());
    EXPECT_FALSE(store.error()) << store.errorText().toStdString();
    const QDateTime first = *store.lastSync();

    // Created after the first sync has ended, so it counts only what the reopened window and the
    // key's removal cause.
    QSignalSpy syncing(&store, &Store::syncingChanged);
    auto reopened = make();
    QSignalSpy again(reopened.get(), &MainWindowModel::keyTaskFinished);
    reopened->rootShown();
    // The signal may already have come during rootShown, and wait() sees only later ones, so the
    // count is tested first. The key task reports its end even when it decides not to sync.
    ASSERT_TRUE(again.count() > 0 || again.wait(5000));
    EXPECT_EQ(syncing.count(), 0);
    EXPECT_EQ(*store.lastSync(), first);
    // Removing the key starts nothing.
    store.setHasKey(false);
    test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(syncing.count(), 0);
}

TEST_F(WindowEvents, SelectFirstPicksTheNewestNoteWhenTheRootIsShown)
{
    // With an empty index the argument selects nothing, and a window made without it selects
    // nothing even when there are notes.
    auto none = make({"Kestrin", "--select-first"});
    none->rootShown();
    EXPECT_FALSE(none->selected());
    addNotes(3);
    auto window = make({"Kestrin", "--select-first"});
    window->rootShown();
    EXPECT_EQ(window->selectedId(), "n0");
    auto plain = make();
    plain->rootShown();
    EXPECT_FALSE(plain->selected());
}

TEST_F(WindowEvents, NotificationsAreAnsweredOnlyWhileTheMainLayoutIsShown)
{
    auto window = make();
    AppNotifications& centre = AppNotifications::shared();
    centre.postShowPermissions(); // the welcome screen or the agents page: lost
    EXPECT_FALSE(window->showPermissions());
    window->mainLayoutShown();
    EXPECT_FALSE(window->showPermissions()); // not queued either
    centre.postShowPermissions();
    EXPECT_TRUE(window->showPermissions());
    window->closePermissions();

    // A QVariant holding 42 could be converted to the text "42", yet it must select nothing: the
    // id has to be text already.
    Q_EMIT centre.openNote(QVariant(42));
    EXPECT_FALSE(window->selected());
    Q_EMIT centre.openNote(QVariant(QString("n7")));
    EXPECT_EQ(window->selectedId(), "n7");
    EXPECT_EQ(window->mode(), Mode::home); // the mode stays

    // SetUp marked the tour as done, which holds back only the start by itself. Asked for, the
    // tour starts at its first step, moves the window to Ask and drops the selected n7.
    centre.postShowTour(); // even after the tour was finished
    EXPECT_EQ(window->mode(), Mode::ask);
    EXPECT_EQ(window->tourStep(), TourStep::ask);
    EXPECT_FALSE(window->selected());

    QSignalSpy help(window.get(), &MainWindowModel::openHelpRequested);
    centre.postOpenHelp();
    EXPECT_EQ(help.count(), 1);
    centre.postShowAppearance();
    EXPECT_TRUE(window->showDesign());

    window->mainLayoutHidden();
    // The flag is still true from the post above; cleared here, it can show that the next post
    // goes unanswered.
    window->setShowDesign(false);
    centre.postShowAppearance();
    EXPECT_FALSE(window->showDesign());
}

TEST_F(WindowEvents, DemoReelCommands)
{
    addNotes(2);
    auto window = make();
    window->mainLayoutShown();
    // Lower-case names reach their own mode, while "Ask" with a capital ends at Home, just as an
    // empty argument does.
    const std::pair<QString, Mode> modes[] = {
        {"Ask", Mode::home}, {"insights", Mode::insights}, {"search", Mode::search}, {"", Mode::home}};
    for (const auto& [arg, mode] : modes) {
        // No row expects Reminders, so each command has to change the mode to pass.
        window->setMode(Mode::reminders);
        DemoReel::post("mode", arg);
        EXPECT_EQ(window->mode(), mode) << arg.toStdString();
    }
    // The command fills in the query but leaves the mode at Home, where the last row put it.
    DemoReel::post("search", "sourdough");
    EXPECT_EQ(window->searchQuery(), "sourdough");
    EXPECT_EQ(window->mode(), Mode::home);

    // No hits: the first loaded note.
    DemoReel::post("selectFirstHit", "");
    EXPECT_EQ(window->selectedId(), "n0");
    DemoReel::post("close", "");
    EXPECT_FALSE(window->selected());

    // Sources are counted from 1: with two of them, "2" picks s2, while "0" and "3" fall outside
    // the range. Text that isn't a number selects nothing either.
    window->setLatestAnswerSources([] { return std::optional<QStringList>({"s1", "s2"}); });
    for (const char* arg : {"0", "x", "3", "", "+"}) {
        DemoReel::post("selectSource", arg);
        EXPECT_FALSE(window->selected()) << arg;
    }
    DemoReel::post("selectSource", "2");
    EXPECT_EQ(window->selectedId(), "s2");

    window->openNewNote(false);
    DemoReel::post("closeSheet", "");
    EXPECT_FALSE(window->noteRequestOpen());
    QSignalSpy settingsOpened(window.get(), &MainWindowModel::openSettingsRequested);
    DemoReel::post("openSettings", "");
    EXPECT_EQ(settingsOpened.count(), 1);

    // A missing or non-text "do" does nothing; a non-text "arg" reads as "".
    QVariantMap odd;
    odd.insert("do", 7);
    // Called directly, because the posts above carry text only. The query is still "sourdough"
    // after this call; the next one, whose argument is the number 7, empties it instead of
    // searching for "7".
    window->handleReel(odd);
    odd.insert("do", "search");
    odd.insert("arg", 7);
    window->handleReel(odd);
    EXPECT_EQ(window->searchQuery(), "");
}

TEST_F(WindowEvents, TheTourStartsByItselfOnlyWithNotesAndNoSheet)
{
    settings.setBool("tour.done", false);
    auto empty = make();
    empty->mainLayoutShown();
    // A full wait of 1400 ms, so that the moment for the tour's own start passes before the check.
    test::waitUntil([] { return false; }, 1400);
    EXPECT_FALSE(empty->tourStep()); // an empty index: nothing
    empty->mainLayoutHidden();

    addNotes(1);
    auto window = make();
    window->selectNote("n0");
    window->mainLayoutShown();
    // Opened after the layout is shown, so the start is already pending when the sheet gets in its
    // way.
    window->setShowPermissions(true);
    test::waitUntil([] { return false; }, 1400);
    EXPECT_FALSE(window->tourStep()); // the sheet was open when the time came
    window->closePermissions();       // its own close action starts it again
    // Closing the sheet doesn't start the tour on the spot; it comes after a delay, hence the wait
    // below.
    EXPECT_FALSE(window->tourStep());
    ASSERT_TRUE(test::waitUntil([&] { return window->tourStep().has_value(); }, 3000));
    EXPECT_EQ(window->tourStep(), TourStep::ask);
    EXPECT_EQ(window->mode(), Mode::ask);
    EXPECT_FALSE(window->selected());
}

TEST_F(WindowEvents, BusyMirrorAndTheHomeScreensQuestion)
{
    auto window = make();
    window->setConversationBusy(true);
    EXPECT_FALSE(DemoReel::chatBusy()); // no main layout, no mirror
    window->mainLayoutShown();
    EXPECT_TRUE(DemoReel::chatBusy()); // the current value first

    QSignalSpy asked(window.get(), &MainWindowModel::questionAsked);
    // While an answer is running the question is dropped, neither asked nor put in the history,
    // though the window still goes to Ask.
    window->askFromHome("What did Jonas say about pricing?");
    EXPECT_EQ(window->mode(), Mode::ask);
    EXPECT_EQ(asked.count(), 0); // the running answer stays
    EXPECT_TRUE(history.items().isEmpty());

    window->setConversationBusy(false);
    EXPECT_FALSE(DemoReel::chatBusy());
    // Back to Home, so that the check for Ask below proves a second switch. This time the question
    // resets the conversation once, is asked once and leaves one history item.
    window->setMode(Mode::home);
    QSignalSpy reset(window.get(), &MainWindowModel::conversationResetRequested);
    window->askFromHome("What did Jonas say about pricing?");
    EXPECT_EQ(window->mode(), Mode::ask);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(asked.count(), 1);
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().front().kind, HistoryItem::Kind::ask);
    window->mainLayoutHidden();
}

TEST_F(WindowEvents, ShortcutModesKeepOrClearTheSelection)
{
    // Given both arguments, the window opens in Insights.
    auto window = make({"Kestrin", "--tab-ask", "--tab-insights"});
    EXPECT_EQ(window->mode(), Mode::insights);
    window->selectNote("n1");
    // The two calls differ in the selection: setModeName keeps n1, switchToMode clears it.
    window->setModeName("Ask"); // Ctrl+1
    EXPECT_EQ(window->selectedId(), "n1");
    window->switchToMode("Reminders"); // Ctrl+3
    EXPECT_EQ(window->mode(), Mode::reminders);
    EXPECT_FALSE(window->selected());
}
