// Every screen by keyboard, drawn off screen: Tab walks the controls in
// reading order, each with its focus ring, and Shift+Tab walks them back; the
// first field of a screen holds the keyboard when it opens; Tab in a question
// box moves on instead of typing a tab; Settings' tab bar by arrows; the
// conversation scrolled by keys and its proposal card's buttons pressed by
// Space and Return; Escape closes the tour and leaves the field below as it was.
#include "ask/ChatTurnList.h"
#include "app/support/FocusWalk.h"
#include "app/support/ScreenWorld.h"
#include "app/support/ViewProbe.h"
#include "app/theme/Theme.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class Keyboard : public ScreenWorld {
protected:
    // Tab `count` times, then Shift+Tab as many: every stop has its ring and
    // the way back is the way there reversed.
    static QString walk(ViewProbe& probe, int count)
    {
        // Tab until `count` stops are named (the sync item aside).
        QList<FocusStop> there;
        for (int i = 0; i < count + 2 && names(there).size() < count; ++i)
            there += tabThrough(probe, 1);
        EXPECT_EQ(withoutRing(there).join(' ').toStdString(), "") << "stops without a visible focus ring";
        QStringList expectedBack = names(there);
        expectedBack.removeLast();
        // Back by named stops too: the sync item may have come or gone since.
        QList<FocusStop> backStops;
        for (qsizetype i = 0; i < there.size() + 2 && names(backStops).size() < expectedBack.size(); ++i)
            backStops += tabThrough(probe, 1, true);
        QStringList back = names(backStops);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back.join(' ').toStdString(), expectedBack.join(' ').toStdString())
            << "Shift+Tab does not retrace Tab";
        return names(there).join(' ');
    }
    // The stops by name, without the sync item: a stop only while a sync
    // can be started, which the notes host's state decides.
    static QStringList names(const QList<FocusStop>& stops)
    {
        QStringList out = test::names(stops);
        out.removeAll(QStringLiteral("syncStatus"));
        return out;
    }
    static void typeText(ViewProbe& probe, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(&probe.window(), c.toLatin1());
    }
    static QStringList repeat(const QString& name, int n) { return QStringList(n, name); }
    const QStringList toolbar = QStringList{"homeButton"} + repeat("modeSegment", 4)
                                + QStringList{"newChatButton", "newNoteWrite", "newNoteMore"};
};

} // namespace

TEST_F(Keyboard, TabWalksEachMainScreenInReadingOrderWithItsRing)
{
    struct Case {
        const char* mode;
        const char* first; // what holds the keyboard when the screen opens
        QStringList stops; // Tab after Tab from there
    };
    const QList<Case> cases = {
        {"Home", "askField", QStringList{"dictatePill", "writePill", "clipboardPill"}},
        {"Ask", "askField", repeat("suggestionRow", 4) + repeat("noteListRow", 3) + toolbar + QStringList{"askField"}},
        {"Search", "searchField",
         QStringList{"searchClear", "searchFolderMenu"} + repeat("searchRow", 3) + repeat("noteListRow", 3) + toolbar
             + QStringList{"searchField"}},
        {"Insights", "", toolbar + QStringList{"insightsRefresh"}},
    };
    for (const bool dark : {false, true}) {
        look(dark);
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.mode, dark ? "dark" : "light").toStdString());
            auto window = makeWindow();
            auto probe = openWindow(*window, c.mode);
            ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
            if (QString(c.mode) == "Search") {
                ASSERT_TRUE(searchTram(*probe));
            }
            if (QString(c.mode) == "Ask") {
                ASSERT_TRUE(probe->waitFor([&] { return probe->items("suggestionRow").size() == 4; }));
            }
            if (*c.first) {
                EXPECT_EQ(focusStop(*probe).name, c.first);
            }
            const QString walked = walk(*probe, int(c.stops.size()));
            if (QString(c.mode) == "Ask") {
                // Every control once round; where the field's Tab enters the
                // page's lists is left to Qt's chain.
                QStringList sorted = walked.split(' '), expected = c.stops;
                sorted.sort();
                expected.sort();
                EXPECT_EQ(sorted.join(' ').toStdString(), expected.join(' ').toStdString());
            } else {
                EXPECT_EQ(walked.toStdString(), c.stops.join(' ').toStdString());
            }
        }
    }
}

TEST_F(Keyboard, SettingsAndTheAgentsPageByTabWithRings)
{
    auto settingsProbe = openSettings(0);
    ASSERT_TRUE(settingsProbe->ok()) << settingsProbe->error().toStdString();
    EXPECT_EQ(focusStop(*settingsProbe).name, "tabGeneral") << "the tab bar holds the keyboard when Settings opens";
    EXPECT_EQ(walk(*settingsProbe, 10).toStdString(),
              "tabModels tabCapture tabHome tabAppearance tabAgents chooseNotesFolder shareUsageSwitch whatIsSent "
              "openAtLoginSwitch reviewPermissions");

    auto agents = openAgentsPage();
    ASSERT_TRUE(agents->ok()) << agents->error().toStdString();
    const QStringList agentStops =
        repeat("agentButton", 4)
        + QStringList{"hiddenFoldersToggle", "agentsOnboardingSkip", "agentsOnboardingContinue"};
    EXPECT_EQ(walk(*agents, 7).toStdString(), agentStops.join(' ').toStdString());
}

TEST_F(Keyboard, SettingsTabBarSwitchesByArrows)
{
    auto probe = openSettings(0);
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
    QQuickItem* view = probe->view();
    const struct {
        Qt::Key key;
        int index;
        const char* focused;
    } steps[] = {{Qt::Key_Right, 1, "tabModels"}, {Qt::Key_Right, 2, "tabCapture"}, {Qt::Key_Left, 1, "tabModels"},
                 {Qt::Key_Left, 0, "tabGeneral"}, {Qt::Key_Left, 5, "tabAgents"}, // round to the last
                 {Qt::Key_Right, 0, "tabGeneral"}};
    for (const auto& s : steps) {
        QTest::keyClick(&probe->window(), s.key);
        probe->waitForFrame();
        EXPECT_EQ(view->property("currentIndex").toInt(), s.index);
        const FocusStop stop = focusStop(*probe);
        EXPECT_EQ(stop.name, s.focused);
        EXPECT_TRUE(stop.ring) << s.focused;
    }
}

TEST_F(Keyboard, TabInAQuestionBoxMovesOnAndReturnAsks)
{
    for (const char* mode : {"Ask", "Home"}) {
        SCOPED_TRACE(mode);
        auto window = makeWindow();
        auto probe = openWindow(*window, mode);
        ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
        // The page fades in: its field is there once it shows.
        QQuickItem* field = nullptr;
        ASSERT_TRUE(probe->waitFor([&] {
            for (QQuickItem* f : probe->items("askField"))
                if (ViewProbe::shows(f))
                    field = f;
            return field != nullptr;
        }));
        ASSERT_TRUE(field->hasActiveFocus());
        typeText(*probe, "why");
        QTest::keyClick(&probe->window(), Qt::Key_Tab);
        probe->waitForFrame();
        EXPECT_EQ(ViewProbe::text(field), "why") << "no tab typed";
        EXPECT_FALSE(field->hasActiveFocus());
        EXPECT_TRUE(focusStop(*probe).ring);
    }
    // Return and Ctrl+Return ask; Shift+Return starts a line.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        auto window = makeWindow();
        auto probe = openWindow(*window, "Ask");
        ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
        typeText(*probe, "why");
        QTest::keyClick(&probe->window(), Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(window->chat()->turnList()->rowCount(), 0);
        QTest::keyClick(&probe->window(), Qt::Key_Return, modifiers);
        EXPECT_TRUE(waitUntil([&] { return window->chat()->turnList()->rowCount() > 0; }, 5000)) << int(modifiers);
    }
}

TEST_F(Keyboard, TheConversationScrollsByKeysAndItsCardsButtonsPressByKeys)
{
    auto window = makeAnsweredWindow();
    auto probe = openWindow(*window, "Ask", QSize(1100, 460));
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
    ASSERT_TRUE(probe->waitFor([&] { return probe->items("proposalCard").size() == 3; }));
    QQuickItem* scroll = probe->item("askConversationScroll");
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->property("contentHeight").toDouble(),
              scroll->height() + Theme::spacePixels(Theme::kSpaceRamp[5]) * 4);

    // Shift+Tab from the question field reaches the conversation itself.
    QList<FocusStop> stops;
    for (int i = 0; i < 40 && focusStop(*probe).name != "askConversationScroll"; ++i)
        stops += tabThrough(*probe, 1, true);
    ASSERT_EQ(focusStop(*probe).name, "askConversationScroll") << names(stops).join(' ').toStdString();
    EXPECT_TRUE(focusStop(*probe).ring);
    auto y = [&] { return scroll->property("contentY").toDouble(); };
    const struct {
        Qt::Key key;
        int direction; // -1 up, +1 down, 0 to the top
    } keys[] = {{Qt::Key_Home, 0}, {Qt::Key_PageDown, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, -1}, {Qt::Key_PageUp, -1}};
    for (const auto& k : keys) {
        const double before = y();
        QTest::keyClick(&probe->window(), k.key);
        probe->waitForFrame();
        if (k.direction == 0)
            EXPECT_DOUBLE_EQ(y(), 0);
        else if (k.direction > 0)
            EXPECT_GT(y(), before) << k.key;
        else
            EXPECT_LT(y(), before) << k.key;
    }

    // Tab on to the first card's buttons: each scrolled into view with its
    // ring, Space and Return press them.
    const struct {
        const char* button;
        Qt::Key key;
    } presses[] = {{"proposalApply", Qt::Key_Space}, {"proposalDismiss", Qt::Key_Return}};
    for (const auto& p : presses) {
        for (int i = 0; i < 20 && focusStop(*probe).name != p.button; ++i)
            tabThrough(*probe, 1);
        const FocusStop stop = focusStop(*probe);
        ASSERT_EQ(stop.name, p.button);
        EXPECT_TRUE(stop.ring);
        EXPECT_TRUE(probe->inside(stop.item)) << where(stop.item);
        EXPECT_TRUE(ViewProbe::sceneRect(scroll).contains(ViewProbe::sceneRect(stop.item))) << where(stop.item);
        QSignalSpy clicked(stop.item, SIGNAL(clicked()));
        QTest::keyClick(&probe->window(), p.key);
        probe->waitForFrame();
        EXPECT_EQ(clicked.count(), 1) << p.button;
    }
}

TEST_F(Keyboard, EscapeClosesTheTourAndLeavesTheFieldAsItWas)
{
    settings.setBool("tour.done", false);
    auto window = makeWindow({"Kestrin", "--tour", "1"});
    auto probe = openWindow(*window, "Ask");
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
    ASSERT_TRUE(probe->waitFor([&] { return probe->item("tourOverlay")->opacity() >= 1.0; }));
    // A field below takes the keyboard (a click, a screen that focuses its
    // field): its own Escape would clear it.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(probe->waitFor([&] {
        for (QQuickItem* f : probe->items("askField"))
            if (ViewProbe::shows(f))
                field = f;
        return field != nullptr;
    }));
    field->forceActiveFocus();
    typeText(*probe, "tram");
    probe->waitForFrame();
    ASSERT_EQ(ViewProbe::text(field), "tram");
    ASSERT_TRUE(field->hasActiveFocus());

    QTest::keyClick(&probe->window(), Qt::Key_Escape);
    ASSERT_TRUE(probe->waitFor([&] { return !ViewProbe::shows(probe->item("tourOverlay")); }));
    EXPECT_TRUE(window->tourDone());
    EXPECT_EQ(ViewProbe::text(field), "tram");
}

TEST_F(Keyboard, TheWelcomeKeyFieldHoldsTheKeyboardWhenTheWindowOpens)
{
    store.setHasKey(false);
    auto window = makeWindow();
    auto probe = openWindow(*window, "Home");
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
    ASSERT_TRUE(probe->waitFor([&] { return probe->item("welcomeKeyField") != nullptr; }));
    QQuickItem* field = probe->item("welcomeKeyField");
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_TRUE(focusStop(*probe).ring);
    typeText(*probe, "sk-or-1");
    EXPECT_EQ(ViewProbe::text(field), "sk-or-1");
}
