// The help window as a person sees it, drawn off screen: the sidebar and its
// search, the page's blocks, the buttons that connect agents, copy the
// example prompt, open the permissions sheet, the tour and the settings,
// reveal the capture log and check for updates; Back to Kestrin; and the
// check that keeps a restored window on its screen.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "privacy/AgentSetup.h"
#include "capture/CaptureLog.h"
#include "help/HelpCenter.h"
#include "help/HelpTopic.h"
#include "update/Updater.h"
#include "app/capture/CaptureCenter.h"
#include "app/help/FileReveal.h"
#include "app/help/HelpViewModel.h"
#include "app/help/HelpWindowFit.h"
#include "app/settings/AgentsPaneModel.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/QmlSources.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

// Texts in failure messages as text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The call has to run during static initialisation, before the tests start; the constant is there
// to make that happen. GoogleTest takes ownership of the environment and deletes it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new IsolatedUserFolders);

// Takes the place of the shared FileReveal in the capture log test and keeps the paths in the
// order they were asked for, so a click can be checked by what it would have revealed.
class RecordingReveal : public FileReveal {
public:
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList revealed;
};

// The help view in a window, on a help centre of its own and a scratch home.
class HelpPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model has to exist before the probe, which passes it to the QML as a property. It
        // becomes a child of the view afterwards, so the view deletes it and the fixture must not.
        model = new HelpViewModel(centre, &Updater::shared(), {home.path(), programPath("kestrin")});
        probe = std::make_unique<ViewProbe>("HelpView.qml", modelProperty(model), QSize(900, 680));
        model->setParent(probe->view());
    }
    void TearDown() override { probe.reset(); }

    QQuickItem* item(const QString& name) const { return probe->item(name); }
    QString textOf(const QString& name) const
    {
        QQuickItem* i = item(name);
        // A missing item gives a text that names it, so a comparison fails with a readable message
        // instead of following a null pointer.
        return i ? ViewProbe::text(i) : QStringLiteral("<missing %1>").arg(name);
    }
    QStringList rows() const
    {
        QStringList out;
        // Reads the model property of the sidebar and not its drawn rows, so the result is the
        // filtered topics in order, whatever the state of their items.
        const QVariantList topics = item("helpTopics")->property("model").toList();
        for (const QVariant& t : topics)
            out.append(t.toMap().value("topic").toString());
        return out;
    }
    void show(HelpTopic t)
    {
        centre.setTopic(t);
        // The topic is set on the centre, not through the sidebar. Waiting for a frame lets the
        // page follow it before the caller looks up items of the new topic.
        probe->waitForFrame();
    }
    // Scrolls the page to the item and clicks its middle, as a person would.
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        // A failed assertion here leaves this helper but not the calling test, which goes on to
        // its own checks.
        ASSERT_TRUE(target) << name.toStdString();
        QQuickItem* page = item("helpPage");
        // Mapped to the content item, the position doesn't depend on how far the page is already
        // scrolled.
        const QRectF onPage = target->mapRectToItem(page->property("contentItem").value<QQuickItem*>(),
                                                    QRectF(0, 0, target->width(), target->height()));
        // The largest scroll offset. Content shorter than the page would make it negative, and
        // std::clamp needs its upper bound to be no less than the lower one.
        const double maxY = std::max(0.0, page->property("contentHeight").toDouble() - page->height());
        // Leaves 40 above the item where the page allows it. With content 2000 high in a page of
        // 680, maxY is 1320: an item at 500 scrolls to 460, one at 20 stays at 0 and one at 1900
        // stops at 1320.
        page->setProperty("contentY", std::clamp(onPage.y() - 40, 0.0, maxY));
        probe->waitForFrame();
        ASSERT_TRUE(ViewProbe::shows(target)) << where(target);
        const QPointF middle = ViewProbe::sceneRect(target).center();
        // The click goes to a point in the window, not to the item, so a middle outside the window
        // would miss the target.
        ASSERT_TRUE(probe->bounds().contains(middle)) << where(target);
        QTest::mouseClick(&probe->window(), Qt::LeftButton, {}, middle.toPoint());
        probe->waitForFrame();
    }
    // Replaces what the search field holds: select all, delete, then one key event for each
    // character. An empty text therefore just clears the field.
    void type(const QString& text)
    {
        QQuickItem* field = item("helpSearch");
        field->forceActiveFocus();
        QTest::keyClick(&probe->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&probe->window(), Qt::Key_Backspace);
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &probe->window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        probe->waitForFrame();
    }

    // Stands in for the user's home folder, so the agent folders, the command link and the skill
    // are written here.
    TempDir home;
    HelpCenter centre;
    // Makes this test's centre the shared one. It is declared after the centre it refers to, so it
    // is destroyed first.
    ScopedShared<HelpCenter> sharedCentre{centre};
    // Owned by the view once SetUp has set its parent.
    HelpViewModel* model = nullptr;
    std::unique_ptr<ViewProbe> probe;
};

} // namespace

TEST_F(HelpPage, TheSidebarListsEveryTopicAndTheSearchNarrowsItAndMovesThePage)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    // With no query the sidebar holds all 13 topics; the same number is expected again once the
    // search is cleared.
    EXPECT_EQ(rows().size(), 13);
    EXPECT_EQ(rows().front(), "start");
    EXPECT_EQ(rows().back(), "about");
    ASSERT_TRUE(item("helpTopic_agents"));
    EXPECT_EQ(textOf("helpTopic_agents"), "Claude Code, Codex & AI tools");
    EXPECT_EQ(item("helpSearch")->property("placeholderText").toString(), "Search help");
    EXPECT_EQ(textOf("helpTitle"), "Getting started");

    // Choosing a row shows its page with the full title.
    const QPointF agentsRow = ViewProbe::sceneRect(item("helpTopic_agents")).center();
    QTest::mouseClick(&probe->window(), Qt::LeftButton, {}, agentsRow.toPoint());
    probe->waitForFrame();
    EXPECT_EQ(centre.topic(), HelpTopic::agents);
    EXPECT_EQ(textOf("helpTitle"), "Connect Claude Code, Codex & other AI tools");
    EXPECT_TRUE(item("helpTopic_agents")->property("selected").toBool());

    // A query whose matches include the page leaves it; capitals find the same.
    type("SETTINGS → AGENTS");
    // The page is on agents and agents is among the matches, so the topic must stay although the
    // list shrinks to four.
    EXPECT_EQ(rows(), (QStringList{"agents", "privacy", "troubleshooting", "about"}));
    EXPECT_EQ(centre.topic(), HelpTopic::agents);
    // One whose matches don't moves it to the first match.
    type("  ortcut\t");
    EXPECT_EQ(rows(), QStringList{"shortcuts"});
    EXPECT_EQ(centre.topic(), HelpTopic::shortcuts);
    EXPECT_EQ(textOf("helpTitle"), "Keyboard shortcuts");
    // Nothing found: an empty sidebar, the page stays.
    type("no such words anywhere");
    EXPECT_TRUE(rows().isEmpty());
    // The row's item must be gone as well, not just its entry in the model.
    EXPECT_FALSE(item("helpTopic_shortcuts"));
    EXPECT_EQ(textOf("helpTitle"), "Keyboard shortcuts");
    // Cleared: every row again, the page's row selected.
    type("");
    EXPECT_EQ(rows().size(), 13);
    ASSERT_TRUE(item("helpTopic_shortcuts"));
    EXPECT_TRUE(item("helpTopic_shortcuts")->property("selected").toBool());
}

// Every topic's title is read whole in the sidebar, at the default text size
// and at a large one: a long one takes two lines, none is cut.
TEST_F(HelpPage, TopicTitlesAreNeverCut)
{
    for (double scale : {1.1, 1.5}) {
        // Puts the scale in each failure message, since both rounds run the same checks.
        SCOPED_TRACE(scale);
        // Lives for one round of the loop, so the first scale has ended before the second is set.
        ScopedTextScale scaled(scale);
        probe->waitForFrame();
        const QList<QQuickItem*> labels = probe->items("helpTopicLabel");
        // Without a minimum, a sidebar with no labels would pass the loop below with nothing
        // checked.
        ASSERT_GE(labels.size(), 10);
        for (QQuickItem* label : labels) {
            EXPECT_FALSE(label->property("truncated").toBool()) << ViewProbe::text(label).toStdString();
            // Looks at the painted width besides the truncated flag, as text can run past its item
            // without being marked as cut. Half a pixel is allowed for rounding.
            EXPECT_LE(label->property("contentWidth").toReal(), label->width() + 0.5)
                << ViewProbe::text(label).toStdString();
            EXPECT_GE(label->parentItem()->height(), label->height()) << "the row grows with its title";
        }
    }
}

TEST_F(HelpPage, BlocksAreDrawnByTheirKindInsideThePageColumn)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    // Steps are numbered from 1 in order.
    QStringList numbers;
    for (QQuickItem* n : probe->items("helpStepNumber"))
        numbers.append(ViewProbe::text(n));
    // A new centre starts on Getting started, so these are the three steps of that page.
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3"}));
    // Paragraphs can be selected for copying.
    QQuickItem* paragraph = item("helpParagraph");
    ASSERT_TRUE(paragraph);
    // Both are needed: selectable with the mouse, yet closed to typing.
    EXPECT_TRUE(paragraph->property("selectByMouse").toBool());
    EXPECT_TRUE(paragraph->property("readOnly").toBool());

    show(HelpTopic::shortcuts);
    QList<QQuickItem*> tableRows;
    for (int i = 0; i < 17; ++i)
        tableRows.append(item(QStringLiteral("helpTableRow_%1").arg(i)));
    // A lookup that finds nothing gives null. Stopping here keeps the colour check below from
    // reading a property of a missing row.
    ASSERT_FALSE(tableRows.contains(nullptr));
    // The first, third, … rows are tinted; the others are not.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tableRows[i]->property("color").value<QColor>().alpha() > 0, i % 2 == 0) << i;
    const QList<QQuickItem*> keys = probe->items("helpTableKey");
    const QList<QQuickItem*> values = probe->items("helpTableValue");
    // The count ties the key cells to the 17 rows above, so the last key and the last value are
    // read from the last row.
    ASSERT_EQ(keys.size(), 17);
    EXPECT_EQ(ViewProbe::text(keys.back()), "F1 or Ctrl+?");
    EXPECT_EQ(ViewProbe::text(values.back()), "This help");
    EXPECT_DOUBLE_EQ(keys.front()->width(), 190);
    // The column is at most 620 wide, 28 from the page's edge.
    const QRectF block = ViewProbe::sceneRect(item("helpBlock_0"));
    const QRectF page = ViewProbe::sceneRect(item("helpPage"));
    EXPECT_NEAR(block.left() - page.left(), 28, 0.5);
    // Half a pixel over 620 is allowed for rounding. A narrower column passes too, since 620 is a
    // maximum.
    EXPECT_LE(block.width(), 620.5);
    EXPECT_TRUE(ViewProbe::shows(item("helpBlock_0")));

    // A note is set apart on a card.
    show(HelpTopic::capture);
    QQuickItem* note = item("helpNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(ViewProbe::shows(note));
}

TEST_F(HelpPage, ConnectLinksTheCommandWritesTheSkillAndSaysWhatToDoNext)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    // The agent's folder in the home is what makes it count as found. Codex gets one before its
    // page is shown and Claude Code gets none, so the page shows both states.
    QDir(home.path()).mkpath(".codex");
    show(HelpTopic::agents);
    EXPECT_EQ(textOf("helpConnectButton_claude"), "Connect Claude Code");
    EXPECT_EQ(textOf("helpConnectStatus_claude"), "Not found on this computer (works once you install it)");
    EXPECT_EQ(textOf("helpConnectButton_codex"), "Connect Codex (ChatGPT)");
    EXPECT_EQ(textOf("helpConnectStatus_codex"), "Found on this computer");
    // The message item exists before any press but stays hidden until there is a result to tell.
    EXPECT_FALSE(ViewProbe::shows(item("helpConnectMessage_claude")));

    // Not installed: nothing is written, and no folder makes it look found.
    click("helpConnectButton_claude");
    EXPECT_TRUE(textOf("helpConnectMessage_claude").startsWith("Couldn't connect: not found on this computer"))
        << textOf("helpConnectMessage_claude").toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/.claude"));

    // The folder appears while the page is already open, so the press has to look at the home
    // again and not rely on what was found when the page was drawn.
    QDir(home.path()).mkpath(".claude");
    click("helpConnectButton_claude");
    EXPECT_TRUE(AgentSetup::isConnected(Agent::claudeCode, home.path()));
    // Connecting also links the command into the home's .local/bin, and it has to be a link, not a
    // copy.
    EXPECT_TRUE(QFileInfo(home.path() + "/.local/bin/kestrin").isSymLink());
    EXPECT_EQ(textOf("helpConnectButton_claude"), "Reconnect Claude Code");
    EXPECT_EQ(textOf("helpConnectStatus_claude"), "Connected ✓");
    EXPECT_EQ(textOf("helpConnectMessage_claude"),
              "Done. Start a new Claude Code session and ask it about your notes.");
    EXPECT_TRUE(ViewProbe::shows(item("helpConnectMessage_claude")));

    click("helpConnectButton_codex");
    EXPECT_EQ(textOf("helpConnectMessage_codex"),
              "Done. Start a new task in the Codex app and ask it about your notes.");
    // Each agent keeps its own message: connecting Codex must leave the one for Claude Code as it
    // was.
    EXPECT_EQ(textOf("helpConnectMessage_claude"),
              "Done. Start a new Claude Code session and ask it about your notes.");
    EXPECT_EQ(textOf("helpConnectStatus_codex"), "Connected ✓");
}

TEST_F(HelpPage, AConnectThatCannotLinkTheCommandSaysWhyAndWritesNothing)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    // ~/.local is a file: ~/.local/bin cannot be made.
    QFile blocker(home.path() + "/.local");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // With the agent's folder present, the agent counts as found, so the failure comes from the
    // link and not from a missing agent.
    QDir(home.path()).mkpath(".claude");
    show(HelpTopic::agents);
    click("helpConnectButton_claude");
    EXPECT_TRUE(textOf("helpConnectMessage_claude").startsWith("Couldn't connect: "))
        << textOf("helpConnectMessage_claude").toStdString();
    // Longer than the bare prefix means that a reason follows it; the wording is left open.
    EXPECT_GT(textOf("helpConnectMessage_claude").size(), QString("Couldn't connect: ").size());
    EXPECT_FALSE(AgentSetup::isConnected(Agent::claudeCode, home.path()));
    // The skill file must be absent too, so a failed link leaves no half-made connection, and the
    // button still offers Connect, not Reconnect.
    EXPECT_FALSE(QFile::exists(home.path() + "/.claude/skills/kestrin/SKILL.md"));
    EXPECT_EQ(textOf("helpConnectButton_claude"), "Connect Claude Code");
}

TEST_F(HelpPage, TheExamplePromptIsCopiedEachTimeAndTheButtonStaysCopied)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    show(HelpTopic::agents);
    EXPECT_EQ(item("helpCopyPrompt")->property("title").toString(), "Copy");
    EXPECT_EQ(textOf("helpExamplePrompt"), HelpTopics::examplePrompt());
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (int press = 0; press < 2; ++press) {
        // Overwritten before each press. Otherwise the second round would find the prompt left by
        // the first and pass without a new copy.
        clipboard->setText("something else");
        click("helpCopyPrompt");
        EXPECT_EQ(clipboard->text(), HelpTopics::examplePrompt()) << press;
        EXPECT_EQ(item("helpCopyPrompt")->property("title").toString(), "Copied");
    }
}

TEST_F(HelpPage, RevealingTheCaptureLogMakesAnEmptyOneWhenNoCaptureRanYet)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    TempDir data;
    // The log, its guard and the recorder are locals of the test body, so they go before TearDown
    // drops the view. The folder is declared first and outlives the log written in it.
    CaptureLog log(data.file("capture.log"));
    ScopedShared<CaptureLog> sharedLog(log);
    RecordingReveal reveal;
    ScopedShared<FileReveal> sharedReveal(reveal);
    show(HelpTopic::troubleshooting);
    click("helpCaptureLog");
    // Compares the whole list, so one click must give exactly one reveal, with the log's own path.
    EXPECT_EQ(reveal.revealed, QStringList{data.file("capture.log")});
    ASSERT_TRUE(QFile::exists(data.file("capture.log")));
    EXPECT_EQ(QFileInfo(data.file("capture.log")).size(), 0);

    // A log with lines is revealed as it is.
    log.write("a capture step");
    // Measured after the line is written, so an equal size after the second click shows that
    // revealing neither empties the log nor adds to it.
    const qint64 size = QFileInfo(data.file("capture.log")).size();
    click("helpCaptureLog");
    EXPECT_EQ(reveal.revealed.size(), 2);
    EXPECT_EQ(QFileInfo(data.file("capture.log")).size(), size);
}

TEST_F(HelpPage, TheUpdateRowChecksAndShowsTheUpdatersStatus)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    show(HelpTopic::about);
    QQuickItem* first = item("helpParagraph");
    ASSERT_TRUE(first);
    EXPECT_TRUE(ViewProbe::text(first).startsWith("Version "));
    EXPECT_EQ(textOf("helpUpdateStatus"), Updater::shared().statusText());
    // A copy run from the build tree can't update itself: the row says why and
    // a check asks no feed.
    ASSERT_FALSE(Updater::shared().canUpdateItself());
    QSignalSpy status(&Updater::shared(), &Updater::statusTextChanged);
    click("helpCheckUpdates");
    probe->waitForFrame();
    EXPECT_FALSE(Updater::shared().busy());
    // The spy is set just before the click, so zero means the check left the status text alone and
    // did not pass through a "checking" state.
    EXPECT_EQ(status.count(), 0);
    EXPECT_EQ(textOf("helpUpdateStatus"), Updater::shared().statusText());
    EXPECT_TRUE(textOf("helpUpdateStatus").contains("update it there")) << textOf("helpUpdateStatus").toStdString();
}

// The buttons that name a screen of the main window bring it forward and open
// that screen there.
class HelpOpensScreens : public HelpPage {
protected:
    void SetUp() override
    {
        // Builds the help page first. The main window's model is then made beside it, and the two
        // meet through the shared CaptureCenter and AppNotifications.
        HelpPage::SetUp();
        store.setHasKey(true);
        // Marked as done before the model is built on these settings, so a tour step seen later
        // comes from the button and not from a first run.
        settings.setBool("onboarding.agents.done", true);
        settings.setBool("tour.done", true);
        main = std::make_unique<MainWindowModel>(store, history, settings, QStringList{"Kestrin"});
        main->mainLayoutShown();
        CaptureCenter::shared().setMainWindow(
            [this] {
                // Stands in for bringing the real window forward. It writes to the same list as
                // the two notifications, so the tests can check the order between them.
                events.append("main window forward");
                return true;
            },
            [] {});
        // With the model as its context the connection ends when the model is destroyed, so it
        // can't write to the events of a finished test.
        QObject::connect(&AppNotifications::shared(), &AppNotifications::showPermissions, main.get(),
                         [this] { events.append("permissions"); });
        QObject::connect(&AppNotifications::shared(), &AppNotifications::showTour, main.get(),
                         [this] { events.append("tour"); });
    }
    void TearDown() override
    {
        // The shared CaptureCenter outlives the fixture and its callback holds this, so it is
        // replaced before the fixture goes.
        CaptureCenter::shared().setMainWindow([] { return false; }, [] {});
        main.reset();
        HelpPage::TearDown();
    }

    TempDir dir;
    // The order of these members matters: the folder comes before the files in it, the settings
    // before the history that uses them, and the model last, as it is built on all three.
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    std::unique_ptr<MainWindowModel> main;
    QStringList events;
};

TEST_F(HelpOpensScreens, PermissionsAndTheTourOpenInTheMainWindowBroughtForward)
{
    ASSERT_TRUE(probe->ok()) << qPrintable(probe->error());
    EXPECT_EQ(item("helpTour")->property("title").toString(), "Show the tour");
    EXPECT_EQ(item("helpPermissions")->property("title").toString(), "Open the Permissions screen");

    click("helpPermissions");
    // The window has to come forward before the screen is asked for, and each must happen once.
    EXPECT_EQ(events, (QStringList{"main window forward", "permissions"}));
    EXPECT_TRUE(main->showPermissions());
    // Closes the sheet again, so the tour starts from a main window without it.
    main->closePermissions();

    events.clear();
    // A note is selected first so that the last check has something to prove: the tour must clear
    // the selection.
    main->setSelectedId("n1");
    click("helpTour");
    EXPECT_EQ(events, (QStringList{"main window forward", "tour"}));
    EXPECT_EQ(main->mode(), Mode::ask);
    EXPECT_EQ(main->tourStep(), TourStep::ask);
    EXPECT_FALSE(main->selected());

    // The permissions page has the same button.
    events.clear();
    show(HelpTopic::permissions);
    click("helpPermissions");
    EXPECT_EQ(events, (QStringList{"main window forward", "permissions"}));
}

// The limit is the smaller of the fixed size and a share of the screen, and a frame exactly at the
// limit still fits. On 1920 × 1080 the shares are 1536 × 918, so 1100 × 820 decides. On 1000 × 800
// they give 800 × 680. On 800 × 600 they give 640 × 510, so even the window's minimum size of 760
// × 520 is too large.
TEST(HelpWindowFit, AWindowLargerThanItsScreenAllowsIsReset)
{
    struct Case {
        QSize frame;
        QSize visible;
        bool reset;
    };
    const Case cases[] = {
        // A large screen: 1100 × 820 at most.
        {{1100, 820}, {1920, 1080}, false},
        {{1101, 820}, {1920, 1080}, true},
        {{1100, 821}, {1920, 1080}, true},
        {{900, 680}, {1920, 1080}, false},
        // A small screen: 80 % of the width, 85 % of the height.
        {{800, 680}, {1000, 800}, false},
        {{801, 600}, {1000, 800}, true},
        {{700, 681}, {1000, 800}, true},
        {{760, 520}, {800, 600}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpWindowFit::tooLarge(c.frame, c.visible), c.reset)
            << c.frame.width() << "x" << c.frame.height() << " on " << c.visible.width() << "x" << c.visible.height();
}

// The real help window of the application.
class HelpWindowTest : public ::testing::Test {
protected:
    // Set before a test builds KestrinApp and pointed at this machine, so the usage address is a
    // local one. The variable stays set for the rest of the process.
    void SetUp() override { qputenv("KESTRIN_USAGE_URL", "http://127.0.0.1:1"); }
    // An item of the window's tree by its object name.
    static QQuickItem* find(QQuickWindow* w, const QString& name)
    {
        QQuickItem* top = w->contentItem();
        // Climbs to the topmost item, so that items beside the content item are searched as well.
        while (top->parentItem())
            top = top->parentItem();
        return findIn(top, name);
    }
    static QQuickItem* findIn(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        // Searches depth first through the visual children and gives the first match, or null.
        // Hidden items are found too, so finding one doesn't mean it can be seen.
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findIn(child, name))
                return found;
        return nullptr;
    }
    // Unlike the click of HelpPage this one doesn't scroll or check: the target must exist and
    // already be in view.
    void click(QQuickWindow* w, QQuickItem* target)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, ViewProbe::sceneRect(target).center().toPoint());
    }
    // The window shows this title.
    bool showsTitle(QQuickWindow* w, const QString& title)
    {
        return waitUntil(
            [&] {
                // Looked up again on each try, since the title may not exist yet while the window
                // is loading.
                QQuickItem* t = find(w, "helpTitle");
                return t && ViewProbe::text(t) == title;
            },
            5000);
    }

    HelpCenter centre;
    ScopedShared<HelpCenter> sharedCentre{centre};
    TempDir dir;
    // Kept in a folder of its own, so each test starts the application with new settings.
    Settings settings{dir.file("settings.json")};
};

TEST_F(HelpWindowTest, OpensOnATopicOpensSettingsAndGoesBackOnEscOrTheButton)
{
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.openHelpAt("agents");
    QQuickWindow* help = app.helpWindow();
    ASSERT_TRUE(help);
    // Clicks and keys need a window that is on screen, so the test waits for that before it sends
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(help->title(), "Kestrin Help");
    EXPECT_EQ(help->minimumSize(), QSize(760, 520));
    EXPECT_TRUE(showsTitle(help, "Connect Claude Code, Codex & other AI tools"));

    QQuickItem* settingsLink = find(help, "helpAgentsSettings");
    ASSERT_TRUE(settingsLink);
    QQuickItem* page = find(help, "helpPage");
    // Scrolls to the end of the page, where the link to the settings can be clicked. The maximum
    // with 0 covers a page that needs no scrolling.
    page->setProperty("contentY", std::max(0.0, page->property("contentHeight").toDouble() - page->height()));
    // The new offset has to be laid out before the click, which takes its point from where the
    // link is now.
    ASSERT_TRUE(QQuickTest::qWaitForPolish(help));
    click(help, settingsLink);
    // The settings window may still be null right after the click, so the pointer is tested before
    // its visibility.
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow() && app.settingsWindow()->isVisible(); }, 5000));
    EXPECT_TRUE(help->isVisible()); // help stays open

    QQuickItem* back = find(help, "helpBack");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->property("title").toString(), "Back to Kestrin");
    // The settings window has just opened and may hold the focus, so help is made active again
    // before its button is pressed.
    help->requestActivate();
    click(help, back);
    EXPECT_TRUE(waitUntil([&] { return !help->isVisible(); }, 5000));

    // Reopened, it shows the topic last shown; Esc closes it too.
    app.openHelp();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.helpWindow()));
    EXPECT_TRUE(showsTitle(app.helpWindow(), "Connect Claude Code, Codex & other AI tools"));
    QTest::keyClick(app.helpWindow(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !app.helpWindow()->isVisible(); }, 5000));
}

TEST_F(HelpWindowTest, AWindowRestoredTooLargeComesBackAtTheDefaultSizeCentred)
{
    KestrinApp app(settings, {"Kestrin", "--demo"});
    app.openHelp();
    QQuickWindow* help = app.helpWindow();
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // The first opening creates the window. The size is changed while it is hidden, as if
    // restored, so that the next opening has to judge it.
    help->hide();
    // Over the 1100 × 820 maximum in both directions, so it is too large on any screen.
    help->setGeometry(0, 0, 1400, 1000);
    app.openHelp();
    ASSERT_TRUE(waitUntil([&] { return help->size() == QSize(900, 680); }, 5000))
        << help->width() << "x" << help->height();
    const QRect visible = help->screen()->availableGeometry();
    // Compares the frame, title bar included, with the usable part of the screen. QRect gives its
    // centre in whole pixels, so odd and even sizes can differ by 1.
    EXPECT_NEAR(help->frameGeometry().center().x(), visible.center().x(), 1);
    EXPECT_NEAR(help->frameGeometry().center().y(), visible.center().y(), 1);
}

TEST(AgentsPaneHelpLink, OpensHelpOnTheAgentsTopic)
{
    HelpCenter centre;
    ScopedShared<HelpCenter> guard(centre);
    AgentsPaneModel pane;
    QSignalSpy requested(&pane, &AgentsPaneModel::helpRequested);
    pane.openHelp();
    // A new centre starts on another topic, so agents can only come from the pane.
    EXPECT_EQ(centre.topic(), HelpTopic::agents);
    // Choosing the topic doesn't open the window; the signal is the separate request for that,
    // sent once.
    EXPECT_EQ(requested.count(), 1);
}

// Every key the application's windows answer to is in Help's list of
// shortcuts: the keys are read from the views' sources (each Shortcut's
// sequences and each Action's shortcut) and the standard keys they use.
TEST(HelpShortcuts, EveryKeyTheWindowsAnswerToIsListed)
{
    QStringList listed;
    for (const HelpBlock& b : HelpTopics::blocks(HelpTopic::shortcuts))
        for (const HelpBlock::Row& row : b.rows)
            for (const QString& key : row.first.split(QRegularExpression(" / | or ")))
                listed.append(key.trimmed());
    // Finds a key written directly after the property, as in sequence: "Ctrl+F". The plural form
    // doesn't match here, because the colon must follow the word; the next pattern takes it.
    static const QRegularExpression single(R"re(\b(?:sequence|shortcut)\s*:\s*"([^"]+)")re");
    // Takes what stands between the brackets, and the quoted pattern then picks out each key. The
    // sources are read line by line, so a list has to open and close on one line to be found.
    static const QRegularExpression list(R"re(\bsequences\s*:\s*\[([^\]]*)\])re");
    static const QRegularExpression quoted(R"re("([^"]+)")re");
    static const QRegularExpression standard(R"re(StandardKey\.(\w+))re");
    // Standard keys have no text in the QML, so this gives the name Help uses for them. A view
    // that uses another one fails the check below until it is added here.
    const QMap<QString, QString> standardKeys{{"HelpContents", "F1"}, {"Close", "Ctrl+W"}};
    // Keys every dialog answers to for its default button and the keypad's
    // twin of Return: not shortcuts of their own.
    const QStringList implied{"Return", "Enter", "Ctrl+Enter"};
    QStringList missing;
    int seen = 0;
    for (const auto& [name, lines] : qmlSources()) {
        for (const QString& line : lines) {
            QStringList keys;
            for (auto m = single.globalMatch(line); m.hasNext();)
                keys.append(m.next().captured(1));
            for (auto m = list.globalMatch(line); m.hasNext();) {
                const QString inner = m.next().captured(1);
                for (auto q = quoted.globalMatch(inner); q.hasNext();)
                    keys.append(q.next().captured(1));
            }
            for (auto m = standard.globalMatch(line); m.hasNext();) {
                const QString k = m.next().captured(1);
                EXPECT_TRUE(standardKeys.contains(k)) << name.toStdString() << ": StandardKey." << k.toStdString();
                keys.append(standardKeys.value(k));
            }
            for (QString key : keys) {
                // The views write Escape where Help says Esc.
                if (key == "Escape")
                    key = "Esc";
                // Left out before counting, so these keys neither need an entry in Help nor help
                // to reach the minimum of keys seen.
                if (implied.contains(key))
                    continue;
                ++seen;
                if (!listed.contains(key))
                    missing.append(QStringLiteral("%1 (%2)").arg(key, name));
            }
        }
    }
    EXPECT_GT(seen, 15) << "the sources' keys were not read";
    // A key used twice in one source is reported once; in two sources it stays twice, as the
    // entries differ.
    missing.removeDuplicates();
    // Compared as one text, so a failure prints all the missing keys together.
    EXPECT_EQ(missing.join(", ").toStdString(), "");
}
