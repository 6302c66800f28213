// The Ask screen as a person sees it, drawn off screen with the window's own
// conversation: the start page with its suggestions and recent questions, a
// cited answer with its sources, each kind of proposal card, the diff of an
// update, and the widths of the column.
#include "base/Settings.h"
#include "base/Shared.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "ask/ChatTurnList.h"
#include "ask/ModelTools.h"
#include "home/Suggestions.h"
#include "app/ask/AskViewModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// The page fades in as it loads: what it shows is read once it is opaque.
bool pageShown(ViewProbe& probe)
{
    // The start page wins when it exists; otherwise the parent of the conversation's scroll area
    // is the page that fades. While neither is there the condition stays false, so a page that
    // does not load ends in a timeout and a false result.
    return probe.waitFor([&] {
        QQuickItem* start = probe.item("askStartPage");
        QQuickItem* talk = probe.item("askConversationScroll");
        QQuickItem* page = start ? start : talk ? talk->parentItem() : nullptr;
        return page && page->opacity() == 1.0;
    });
}

// The number goes into both id and title, so a test can tell from "note-3" or "Source note 3"
// which source it reached.
Note note(int n, const QString& body = {})
{
    Note x;
    x.id = QStringLiteral("note-%1").arg(n);
    x.title = QStringLiteral("Source note %1").arg(n);
    x.folder = QStringLiteral("Work");
    x.body = body;
    x.modified = QDateTime::currentDateTime().addDays(-2);
    return x;
}

// Builds a finished answer. ChatTurn::answer() yields a turn that counts as still working, so the
// status and the working flag are cleared here; without that the page would hold back the sources
// and the save pill.
ChatTurn answer(const QString& text, QList<Note> sources, QList<Proposal> proposals = {})
{
    ChatTurn t = ChatTurn::answer();
    t.text = text;
    t.sources = std::move(sources);
    t.proposals = std::move(proposals);
    t.status.clear();
    t.working = false;
    t.log = {QStringLiteral("Scanned 12 \u2192 read 3 \u00B7 1.2s")};
    return t;
}

// The items named `name` drawn inside `item` (delegates included), in order.
QList<QQuickItem*> within(QQuickItem* item, const QString& name)
{
    // Walks the visual tree depth first, parent before children. findChild() follows QObject
    // ownership instead, which need not lead to the items a Repeater or a view creates. A match is
    // still searched inside, so nested items of the same name are found too.
    QList<QQuickItem*> out;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            out.append(child);
        out += within(child, name);
    }
    return out;
}

Proposal proposal(Proposal::Kind kind, Proposal::State state = Proposal::State::pending())
{
    Proposal p;
    p.kind = kind;
    p.state = state;
    return p;
}

// The members build on one another in declaration order: the folder first, then the settings and
// the store in it, then the history, then the window that takes all three by reference.
// Destruction runs the other way, so moving a member can leave the window with a dead reference.
class AskViews : public ::testing::Test {
protected:
    QVariantMap properties()
    {
        QVariantMap p;
        p.insert("window", QVariant::fromValue(&window));
        return p;
    }
    // Puts the turns straight into the conversation's list, so no question is asked and no answer
    // has to run. Tests that press a card's Dismiss seed a window of their own instead.
    void show(const QList<ChatTurn>& turns) { window.chat()->turnList()->reset(turns); }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    MainWindowModel window{store, history, settings, {"Kestrin"}};
    Suggestions suggestions;
    ScopedShared<Suggestions> suggestionsGuard{suggestions};
};

} // namespace

// The pure rules behind the page, checked without drawing. Below the widest column, 48 is taken
// off the available width: 600 gives 552, 400 gives 352, and 500 on the start page gives 452.
TEST(AskViewModel, WidthsSendRuleAndLowerPart)
{
    const std::pair<double, double> widths[] = {{1000, 680}, {1600, 860}, {600, 552}, {400, 352}};
    for (const auto& [available, column] : widths)
        EXPECT_DOUBLE_EQ(AskViewModel::conversationWidthFor(available), column) << available;
    EXPECT_DOUBLE_EQ(AskViewModel::startWidthFor(1000), 680);
    EXPECT_DOUBLE_EQ(AskViewModel::startWidthFor(500), 452);

    EXPECT_TRUE(AskViewModel::sendable(" \n "));   // only spaces and tabs are trimmed for the button
    EXPECT_EQ(AskViewModel::question(" \n "), ""); // but submitting trims line breaks too
    EXPECT_FALSE(AskViewModel::sendable(" \t "));
    EXPECT_TRUE(AskViewModel::sendable("  why?"));

    // With the same three recent items, progress 49 still shows the indexing part and 50 already
    // gives way to the recent list. With no recent items and nothing being indexed, the
    // suggestions take the place.
    EXPECT_EQ(AskViewModel::lowerPartFor(true, 49, 3), "indexing");
    EXPECT_EQ(AskViewModel::lowerPartFor(true, 50, 3), "recent");
    EXPECT_EQ(AskViewModel::lowerPartFor(false, 10, 0), "suggestions");
    // Collapsed, the list stops at five rows, so five items need no cutting and the sixth is the
    // first one hidden.
    EXPECT_EQ(AskViewModel::recentShown(5, false), 5);
    EXPECT_EQ(AskViewModel::recentShown(6, false), 5);
    EXPECT_EQ(AskViewModel::recentShown(6, true), 6);
}

// One probe goes through the wide, narrow, expanded and cleared states in turn. Each step starts
// from what the one before left behind, so the order of the blocks matters.
TEST_F(AskViews, StartPageShowsTheHeadingInputSuggestionsAndRecentQuestions)
{
    suggestions.refresh(QList<Note>(3), false); // the built-in questions for a small library
    // The wait keeps the event loop running until the questions are there; the row count further
    // down is compared with this list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !suggestions.questions().isEmpty(); }, 5000));
    window.setWide(true);
    // Seven items are two more than the collapsed list shows, and number 3 is a search, so both
    // kinds of history pass through the same list.
    for (int i = 0; i < 7; ++i)
        history.add(QStringLiteral("Question number %1").arg(i),
                    i == 3 ? HistoryItem::Kind::search : HistoryItem::Kind::ask);
    ViewProbe probe("AskView.qml", properties(), QSize(1200, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QQuickItem* heading = probe.item("askHeading");
    ASSERT_TRUE(heading);
    EXPECT_EQ(ViewProbe::text(heading), "What are you looking for?");
    QQuickItem* column = probe.item("askStartColumn");
    EXPECT_DOUBLE_EQ(column->width(), 680);
    // The window is 1200 wide, so a centred column has its middle at 600, give or take a pixel of
    // rounding.
    EXPECT_NEAR(ViewProbe::sceneRect(column).center().x(), 600, 1);
    EXPECT_DOUBLE_EQ(probe.item("askHeader")->width(), 640);

    QQuickItem* field = probe.item("askField");
    ASSERT_TRUE(field && ViewProbe::shows(field));
    EXPECT_TRUE(field->hasActiveFocus()) << "the input takes the focus";
    EXPECT_GT(ViewProbe::sceneRect(field).top(), ViewProbe::sceneRect(heading).bottom());

    // Five of seven recent items, newest first, with the expand button.
    QList<QQuickItem*> rows;
    // The probe also returns rows that exist without being visible, so the hidden ones are dropped
    // before counting.
    for (QQuickItem* r : probe.items("recentRow"))
        if (ViewProbe::shows(r))
            rows.append(r);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(ViewProbe::text(rows[0]), "Question number 6");
    EXPECT_DOUBLE_EQ(rows[0]->height(), 38);
    EXPECT_EQ(ViewProbe::text(probe.item("askShowAll")), "Show all 7");

    // Wide: the suggestions follow the recent section.
    QList<QQuickItem*> suggested = probe.items("suggestionRow");
    ASSERT_EQ(suggested.size(), suggestions.questions().size());
    ASSERT_FALSE(suggested.isEmpty());
    EXPECT_TRUE(ViewProbe::shows(suggested[0]));
    EXPECT_EQ(ViewProbe::text(suggested[0]), suggestions.questions().front());
    // Both positions are taken in scene coordinates, since the rows have different parents and
    // their own y values cannot be compared.
    EXPECT_GT(ViewProbe::sceneRect(suggested[0]).top(), ViewProbe::sceneRect(rows.last()).bottom());

    // Narrow: no suggestions while there is history.
    window.setWide(false);
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("askSuggestions")); }));

    // Expanding shows all seven; clearing brings the suggestions back alone.
    QMetaObject::invokeMethod(probe.item("askShowAll"), "clicked");
    // The signal was emitted directly on the button, so its handler has already run; the frame
    // lets the layout catch up before the rows are counted.
    probe.waitForFrame();
    int shown = 0;
    for (QQuickItem* r : probe.items("recentRow"))
        shown += ViewProbe::shows(r) && r->objectName() == "recentRow" ? 1 : 0;
    EXPECT_EQ(shown, 7 + 0);
    EXPECT_EQ(ViewProbe::text(probe.item("askShowAll")), "Show less");
    QMetaObject::invokeMethod(probe.item("askClearRecent"), "clicked");
    probe.waitForFrame();
    // Clearing empties the history itself, not just the view. The window is still narrow here, so
    // the suggestions return because no history is left, not because of the width.
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_FALSE(ViewProbe::shows(probe.item("askRecent")));
    EXPECT_TRUE(ViewProbe::shows(probe.item("askSuggestions")));
}

// An empty library has no questions to suggest, and the start page shows no
// "Try asking" heading over nothing.
TEST_F(AskViews, AnEmptyLibraryShowsNoSuggestionsHeading)
{
    // Unlike the start page test, nothing is waited for here: the expected list is empty, so there
    // is no arrival to wait on.
    suggestions.refresh({}, false);
    window.setWide(true);
    ViewProbe probe("AskView.qml", properties(), QSize(1200, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));
    probe.waitForFrame();
    EXPECT_TRUE(suggestions.questions().isEmpty());
    // The block must exist and be hidden. Checking the pointer first keeps a renamed item from
    // passing as a hidden one.
    QQuickItem* block = probe.item("askSuggestions");
    ASSERT_TRUE(block);
    EXPECT_FALSE(ViewProbe::shows(block)) << "\"Try asking\" over an empty list";
}

TEST_F(AskViews, ACitedAnswerShowsItsTextSourcesAndSavePill)
{
    // Four sources are given but the text cites just 3, 1 and 1 again. The strip should therefore
    // hold two cards, note 1 before note 3: sorted by number, without repeats, and without the
    // uncited notes 2 and 4.
    show({ChatTurn::question("What did we decide about the launch?"),
          answer("We moved the launch to **May** [3] after the review [1].\n\n- budget approved [1]",
                 {note(1), note(2), note(3), note(4)})});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QQuickItem* bubble = probe.item("questionBubble");
    ASSERT_TRUE(bubble && ViewProbe::shows(bubble));
    QQuickItem* turns = probe.item("askTurns");
    EXPECT_DOUBLE_EQ(turns->width(), 680);
    EXPECT_NEAR(ViewProbe::sceneRect(bubble).right(), ViewProbe::sceneRect(turns).right(), 1)
        << "the question sits at the trailing edge";

    QQuickItem* paragraph = probe.item("richParagraph");
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(ViewProbe::text(paragraph).contains("note://3")) << ViewProbe::text(paragraph).toStdString();
    QQuickItem* bullet = probe.item("richBullet");
    ASSERT_TRUE(bullet && ViewProbe::shows(bullet));
    EXPECT_EQ(ViewProbe::text(probe.item("richBulletMarker")), "\u2022");

    // The cited sources, in number order, each 205 wide.
    QList<QQuickItem*> cards = probe.items("sourceCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_DOUBLE_EQ(cards[0]->width(), 205);
    EXPECT_EQ(ViewProbe::text(cards[0]->findChild<QQuickItem*>("sourceCardTitle")), "Source note 1");
    EXPECT_EQ(ViewProbe::text(cards[1]->findChild<QQuickItem*>("sourceCardTitle")), "Source note 3");
    EXPECT_TRUE(ViewProbe::text(cards[1]->findChild<QQuickItem*>("sourceCardMeta")).startsWith("Work \u00B7 "));
    EXPECT_TRUE(ViewProbe::shows(probe.item("saveAnswer")));
    EXPECT_EQ(ViewProbe::text(probe.item("answerLogLine")), "Scanned 12 \u2192 read 3 \u00B7 1.2s");

    // A source card and a citation select their note; a citation past the
    // sources does nothing.
    QMetaObject::invokeMethod(cards[1], "clicked");
    // Citation numbers count from 1 into the answer's sources, so the second card, which carries
    // number 3, selects the third source, "note-3".
    EXPECT_EQ(window.selectedId(), "note-3");
    QMetaObject::invokeMethod(paragraph, "linkActivated", Q_ARG(QString, "note://1"));
    EXPECT_EQ(window.selectedId(), "note-1");
    QMetaObject::invokeMethod(paragraph, "linkActivated", Q_ARG(QString, "note://9"));
    // Number 9 lies past the four sources. The selection made by the step before has to survive,
    // which is why that step selects a note first.
    EXPECT_EQ(window.selectedId(), "note-1");

    // The pixels: the citation mark is drawn in the link colour.
    const QImage text = probe.grab(paragraph);
    // Body text and its smoothed edges are close to grey, with red and blue nearly equal. A pixel
    // whose blue exceeds its red by more than 60 can thus only come from the link colour; one is
    // enough, and both loops stop at it.
    bool coloured = false;
    for (int y = 0; y < text.height() && !coloured; ++y)
        for (int x = 0; x < text.width() && !coloured; ++x) {
            const QColor c = text.pixelColor(x, y);
            coloured = c.blue() > c.red() + 60;
        }
    EXPECT_TRUE(coloured) << "no citation drawn in the link colour";
}

// The counterpart of the finished answer: the turn already has a citation and a matching source,
// so what keeps the strip and the pill away is the working state alone.
TEST_F(AskViews, AWorkingAnswerShowsItsStatusButNoSourcesOrSavePill)
{
    // Taken directly from ChatTurn::answer() and not from the answer() helper above, which would
    // clear the working flag this test depends on.
    ChatTurn working = ChatTurn::answer();
    working.text = QStringLiteral("Partial answer so far [1]");
    working.sources = {note(1)};
    working.status = QStringLiteral("Reading 1 notes\u2026");
    show({ChatTurn::question("Q?"), working});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));
    EXPECT_TRUE(ViewProbe::shows(probe.item("answerStatus")));
    EXPECT_EQ(ViewProbe::text(probe.item("answerStatusText")), "Reading 1 notes\u2026");
    EXPECT_TRUE(ViewProbe::shows(probe.item("richParagraph")));
    EXPECT_FALSE(ViewProbe::shows(probe.item("sourceStrip")));
    EXPECT_FALSE(ViewProbe::shows(probe.item("saveAnswer")));
}

// Five proposals, one per state, go through one page: pending, failed, working, applied and
// dismissed. The checks below address the cards by position, in the order the proposals are listed
// in the turn.
TEST_F(AskViews, EachKindOfProposalCard)
{
    Proposal linkify = proposal(Proposal::Kind::linkify);
    linkify.note = note(1, "See example.com and https://kde.org");
    Proposal append = proposal(Proposal::Kind::append, Proposal::State::failed("The note is locked."));
    append.note = note(2);
    append.text = QStringLiteral("One more line");
    Proposal create = proposal(Proposal::Kind::create, Proposal::State::working());
    create.title = QStringLiteral("Trip");
    create.folder = QStringLiteral("Travel");
    // Ten lines, two of them blank. The excerpt drops the blank ones and keeps the first six that
    // remain, so the card reads 1 to 6 and leaves out 7 and 8.
    create.text = QStringLiteral("1\n\n2\n3\n\n4\n5\n6\n7\n8");
    Proposal reminder = proposal(Proposal::Kind::reminder, Proposal::State::applied("Added to Reminders."));
    reminder.title = QStringLiteral("Call Anna");
    reminder.folder = QStringLiteral("Home");
    Proposal dismissed = proposal(Proposal::Kind::append, Proposal::State::dismissed());
    dismissed.note = note(4);
    // The window's conversation holds the turns, so the cards' actions reach it.
    ChatModel::seedTurns() = {ChatTurn::question("Q?"),
                              answer("Here you go.", {note(1)}, {linkify, append, create, reminder, dismissed})};
    // The seed is read while a window's conversation is built, so it has to be set before this
    // line. The fixture's own window was built earlier and does not get these turns.
    MainWindowModel seeded{store, history, settings, {"Kestrin"}};
    // The seed is shared by the whole program; left in place, the windows of later tests would
    // open with this conversation.
    ChatModel::seedTurns().clear();
    QVariantMap props;
    props.insert("window", QVariant::fromValue(&seeded));
    ViewProbe probe("AskView.qml", props, QSize(1000, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QList<QQuickItem*> cards;
    for (QQuickItem* c : probe.items("proposalCard"))
        if (ViewProbe::shows(c))
            cards.append(c);
    ASSERT_EQ(cards.size(), 4) << "the dismissed card is gone";
    const auto child = [](QQuickItem* card, const char* name) { return card->findChild<QQuickItem*>(name); };
    // A missing item counts as not shown, so the negative checks below accept both a card that
    // never creates the part and one that hides it.
    const auto showsIn = [&](QQuickItem* card, const char* name) {
        QQuickItem* i = child(card, name);
        return i && ViewProbe::shows(i);
    };

    EXPECT_EQ(ViewProbe::text(child(cards[0], "proposalTitle")), "Make links clickable in \u201CSource note 1\u201D");
    EXPECT_TRUE(ViewProbe::text(child(cards[0], "proposalLinks")).endsWith("Found 2 links in the text."));
    EXPECT_TRUE(showsIn(cards[0], "proposalApply"));
    EXPECT_TRUE(showsIn(cards[0], "proposalDismiss"));
    EXPECT_FALSE(showsIn(cards[0], "proposalOpenFailed"));

    EXPECT_EQ(ViewProbe::text(child(cards[1], "proposalFailure")), "The note is locked.");
    // A proposal that failed while being applied can be tried again, so Apply stays, next to a way
    // to open the note. Cards with canApply set to false behave differently.
    EXPECT_TRUE(showsIn(cards[1], "proposalApply"));
    EXPECT_TRUE(showsIn(cards[1], "proposalOpenFailed"));
    EXPECT_EQ(ViewProbe::text(child(cards[1], "proposalExcerptText")), "One more line");

    EXPECT_EQ(ViewProbe::text(child(cards[2], "proposalTitle")), "Create note \u201CTrip\u201D in Travel");
    EXPECT_EQ(ViewProbe::text(child(cards[2], "proposalExcerptText")), "1\n2\n3\n4\n5\n6");
    EXPECT_TRUE(showsIn(cards[2], "proposalWorking"));
    EXPECT_FALSE(showsIn(cards[2], "proposalActions"));

    EXPECT_EQ(ViewProbe::text(child(cards[3], "proposalTitle")), "Add reminder \u201CCall Anna\u201D");
    // The reminder has no due date, and its folder is shown as the name of the list.
    EXPECT_EQ(ViewProbe::text(child(cards[3], "proposalExcerptText")), "No date \u00B7 List: Home");
    EXPECT_EQ(ViewProbe::text(child(cards[3], "proposalMessage")), "Added to Reminders.");
    // canUndo was not set on this proposal, so being applied brings the message but no Undo.
    EXPECT_FALSE(showsIn(cards[3], "proposalUndo"));
    EXPECT_FALSE(showsIn(cards[3], "proposalOpen"));

    // Dismiss goes to the conversation, and the card leaves the turn.
    QMetaObject::invokeMethod(child(cards[0], "proposalDismiss"), "clicked");
    probe.waitForFrame();
    int shown = 0;
    for (QQuickItem* c : probe.items("proposalCard"))
        shown += ViewProbe::shows(c) ? 1 : 0;
    EXPECT_EQ(shown, 3);
    // Dismissing changes the proposal's state and leaves it in the turn. Its index stays valid,
    // and the page is what hides the card: four visible cards become three.
    EXPECT_EQ(seeded.chat()->turns()[1].proposals[0].state.value, Proposal::State::Case::dismissed);
}

// Two extremes of the diff: a text in which no line survives, and one whose only difference is
// invisible spaces.
TEST_F(AskViews, AnUpdateCardShowsTheChangedLines)
{
    // The two texts share no line, so the diff has 20 removals and 20 additions, 40 changed lines
    // in total.
    QStringList a, b;
    for (int i = 1; i <= 20; ++i) {
        a.append(QStringLiteral("a%1").arg(i));
        b.append(QStringLiteral("b%1").arg(i));
    }
    Proposal rewrite = proposal(Proposal::Kind::update);
    rewrite.note = note(1, a.join('\n'));
    rewrite.text = b.join('\n');
    // The middle line goes from empty to two spaces, a change in the text that a reader cannot
    // see.
    Proposal blank = proposal(Proposal::Kind::update, Proposal::State::applied("Updated."));
    blank.note = note(2, "A\n\nB");
    blank.text = QStringLiteral("A\n  \nB");
    blank.canUndo = true;
    show({ChatTurn::question("Q?"), answer("Done.", {note(1)}, {rewrite, blank})});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QList<QQuickItem*> cards = probe.items("proposalCard");
    ASSERT_EQ(cards.size(), 2);
    // The card draws 14 changed lines at most here. Removals come first and use up all 14, so no
    // addition is drawn and 40 - 14 = 26 are left for the line below.
    EXPECT_EQ(within(cards[0], "diffRemoved").size(), 14);
    EXPECT_EQ(within(cards[0], "diffAdded").size(), 0);
    QQuickItem* more = cards[0]->findChild<QQuickItem*>("diffMore");
    EXPECT_TRUE(ViewProbe::shows(more));
    EXPECT_EQ(ViewProbe::text(more), "\u2026 and 26 more changed lines");
    // The mark is the real minus sign, U+2212, not the hyphen of the keyboard.
    EXPECT_EQ(ViewProbe::text(within(cards[0], "diffMark").front()), "\u2212");

    // The removed rows are drawn on red.
    const QImage row = probe.grab(within(cards[0], "diffRemoved").front());
    // The sample is taken four pixels from the right edge, at half height, well past the short
    // text, so it hits the row's fill and not a letter. The fill is a tint, hence the small margin
    // of 5 between red and green.
    const QColor fill = row.pixelColor(row.width() - 4, row.height() / 2);
    EXPECT_GT(fill.red(), fill.green() + 5) << fill.name().toStdString();

    // Made, a change whose lines read the same says what was done, not "No
    // visible change." (which speaks of a change still to be made).
    QQuickItem* none = cards[1]->findChild<QQuickItem*>("diffNoChange");
    EXPECT_FALSE(ViewProbe::shows(none));
    EXPECT_EQ(ViewProbe::text(cards[1]->findChild<QQuickItem*>("proposalMessage")), "Updated.");
    EXPECT_TRUE(ViewProbe::shows(cards[1]->findChild<QQuickItem*>("proposalMessage")));
    // Undo is offered because canUndo was set along with the applied state.
    EXPECT_TRUE(ViewProbe::shows(cards[1]->findChild<QQuickItem*>("proposalUndo")));
    EXPECT_TRUE(ViewProbe::shows(cards[1]->findChild<QQuickItem*>("proposalOpen")));
}

// Cards made from a note's file: the diff is of the file's text, the links
// counted in it; a card refused when it was made offers no Apply and says why
// once (a linkify with nothing to link says so in its detail).
TEST_F(AskViews, CardsOfANotesFileShowItsTextAndRefusedOnesOfferNoApply)
{
    const QString file = QStringLiteral("# Packing\n\n- socks\n- hat\n");
    Proposal rewrite = proposal(Proposal::Kind::update);
    rewrite.note = note(1, "Packing socks hat"); // the indexed text, flattened
    // With a base set, the diff runs from the file's text to the new text, which differ by the one
    // added line "- tent". Compared with the flattened note body, the whole list would show up as
    // changed.
    rewrite.base = NotesBridge::Source{file, "r1", 0};
    rewrite.text = file + QStringLiteral("- tent\n");
    Proposal links = proposal(Proposal::Kind::linkify);
    // The body holds no address and the base holds two, so a count of 2 can only come from the
    // base.
    links.note = note(2, "no address in the indexed text");
    links.base = NotesBridge::Source{"See https://a.example and https://b.example", "r2", 2};
    Proposal none = proposal(Proposal::Kind::linkify, Proposal::State::failed(nothingToLinkRefusal()));
    none.note = note(3);
    none.base = NotesBridge::Source{"<https://a.example>", "r3", 0};
    // The failed state alone would still offer Apply, as the append card in the test of card kinds
    // does; this flag is what takes the button away.
    none.canApply = false;
    Proposal secret = proposal(Proposal::Kind::update, Proposal::State::failed(foreignSecretRefusal("Source note 4")));
    secret.note = note(4);
    secret.base = NotesBridge::Source{"# Wifi\n", "r4", 0};
    // The new text refers to a secret that the file's own text does not contain, which is the case
    // the refusal is worded for.
    secret.text = QStringLiteral("# Wifi\n{{secret_2}}\n");
    secret.canApply = false;
    show({ChatTurn::question("Q?"), answer("Done.", {note(1)}, {rewrite, links, none, secret})});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QList<QQuickItem*> cards = probe.items("proposalCard");
    ASSERT_EQ(cards.size(), 4);
    const auto showsIn = [](QQuickItem* card, const char* name) {
        QQuickItem* i = card->findChild<QQuickItem*>(name);
        return i && ViewProbe::shows(i);
    };
    const QList<QQuickItem*> added = within(cards[0], "diffAdded");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(within(cards[0], "diffRemoved").size(), 0);
    EXPECT_EQ(ViewProbe::text(within(added.front(), "diffLine").front()), "- tent");
    EXPECT_TRUE(showsIn(cards[0], "proposalApply"));

    EXPECT_TRUE(
        ViewProbe::text(cards[1]->findChild<QQuickItem*>("proposalLinks")).endsWith("Found 2 links in the text."));
    EXPECT_TRUE(showsIn(cards[1], "proposalApply"));

    // The reason stands in the detail line, so the separate failure line stays hidden and the card
    // does not say it twice.
    EXPECT_EQ(ViewProbe::text(cards[2]->findChild<QQuickItem*>("proposalLinks")), nothingToLinkRefusal());
    EXPECT_FALSE(showsIn(cards[2], "proposalFailure"));
    EXPECT_FALSE(showsIn(cards[2], "proposalApply"));
    EXPECT_TRUE(showsIn(cards[2], "proposalDismiss"));

    EXPECT_EQ(ViewProbe::text(cards[3]->findChild<QQuickItem*>("proposalFailure")),
              foreignSecretRefusal("Source note 4"));
    EXPECT_FALSE(showsIn(cards[3], "proposalApply"));
    EXPECT_TRUE(showsIn(cards[3], "proposalDismiss"));
    // A refused update can still be dismissed or opened, so the user is not left with a card that
    // has no way out.
    EXPECT_TRUE(showsIn(cards[3], "proposalOpenFailed"));
}

TEST_F(AskViews, TheConversationFollowsStreamingTextUntilTheUserScrollsUp)
{
    // The turn is marked as finished although its text keeps growing below, so no status row takes
    // part in the height. The growth comes from the calls to update().
    ChatTurn streaming = ChatTurn::answer();
    streaming.status.clear();
    streaming.working = false;
    const QString line = QStringLiteral("A line of the answer that keeps going.\n\n");
    // Twenty paragraphs are taller than the 600 pixel window; without an overflow there would be
    // no end to follow and nothing to scroll.
    streaming.text = line.repeated(20);
    show({ChatTurn::question("Long?"), streaming});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 600));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));
    auto* scroll = qobject_cast<QQuickItem*>(probe.item("askConversationScroll"));
    ASSERT_TRUE(scroll);
    const auto atEnd = [&] {
        // The bottom edge of the view is compared with the end of the content, with one pixel
        // allowed for fractional heights. For a content of 1500 in a view of 500, a contentY of
        // 999 already counts as the end.
        return scroll->property("contentY").toDouble() + scroll->height()
               >= scroll->property("contentHeight").toDouble() - 1;
    };
    EXPECT_TRUE(probe.waitFor(atEnd)) << "the conversation opens at its end";

    // New text arrives: the view follows it.
    ChatTurnList* list = window.chat()->turnList();
    streaming.text += line.repeated(10);
    // Index 1 is the answer; the question is turn 0. The whole turn is replaced, as the list takes
    // a full turn and not just the added text.
    list->update(1, streaming);
    EXPECT_TRUE(probe.waitFor(atEnd)) << "the view did not follow the new text";

    // One wheel step towards earlier text stops the following.
    const QPointF at(500, 300);
    // An angle delta of +120 is one notch of a common mouse wheel, turned away from the user,
    // which moves the view towards earlier text.
    QWheelEvent wheel(at, probe.window().mapToGlobal(at), QPoint(0, 0), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&probe.window(), &wheel);
    // Leaving the end is not enough: the scroll may still be gliding, and a position read then
    // would change by itself and fail the comparison below.
    ASSERT_TRUE(probe.waitFor([&] { return !atEnd() && !scroll->property("moving").toBool(); }));
    const double y = scroll->property("contentY").toDouble();
    EXPECT_FALSE(atEnd());
    streaming.text += line.repeated(10);
    list->update(1, streaming);
    probe.waitForFrame();
    // The added text lies below the visible part, so an unfollowed view keeps exactly the same
    // contentY.
    EXPECT_DOUBLE_EQ(scroll->property("contentY").toDouble(), y) << "the view moved while the user read above";
    EXPECT_FALSE(atEnd());
}

// A card says what was done once applied, and a reply whose cards were all
// dismissed no longer points at them: "Review it below" with nothing below
// becomes a line that says nothing changed.
TEST_F(AskViews, AnAppliedCardSaysWhatWasDoneAndDismissingLeavesNoStaleReply)
{
    const QString prepared =
        "I've prepared this for you. Review it below, and nothing changes in your notes until you apply it.";
    Proposal update = proposal(Proposal::Kind::update);
    // The body and the new text are identical, so the diff is empty. This is the case in which "No
    // visible change." would appear if the applied state did not suppress it.
    update.note = note(1, "Plan\nstep two");
    update.text = QStringLiteral("Plan\nstep two");
    Proposal made = update;
    // The copy took over the id of the proposal it was made from, so it is given one of its own.
    made.id = QUuid::createUuid();
    made.state = Proposal::State::applied("Note updated");
    made.canUndo = true;
    Proposal append = proposal(Proposal::Kind::append);
    append.note = note(2);
    append.text = QStringLiteral("One more line");
    ChatModel::seedTurns() = {ChatTurn::question("Q?"), answer(prepared, {note(1)}, {made}), ChatTurn::question("R?"),
                              answer(prepared, {note(2)}, {append})};
    // This window takes its conversation from the seed set just above, so Dismiss acts on the
    // turns that are drawn. The seed is cleared straight afterwards.
    MainWindowModel seeded{store, history, settings, {"Kestrin"}};
    ChatModel::seedTurns().clear();
    QVariantMap props;
    props.insert("window", QVariant::fromValue(&seeded));
    ViewProbe probe("AskView.qml", props, QSize(1000, 1400));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(pageShown(probe));

    QList<QQuickItem*> cards = probe.items("proposalCard");
    // One card per answer: index 0 is the applied update, index 1 the pending append.
    ASSERT_EQ(cards.size(), 2);
    // Applied: the outcome in the status row, no "No visible change.".
    QQuickItem* message = cards[0]->findChild<QQuickItem*>("proposalMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(ViewProbe::shows(message));
    EXPECT_EQ(ViewProbe::text(message), "Note updated");
    EXPECT_FALSE(ViewProbe::shows(cards[0]->findChild<QQuickItem*>("diffNoChange")));
    EXPECT_FALSE(ViewProbe::shows(cards[0]->findChild<QQuickItem*>("proposalActions")));

    // Dismissed: the card leaves, and its reply says nothing was changed.
    const auto replies = [&] {
        // Collected anew on each call, since the text changes after the dismissal; a list kept
        // from before would hold the old reply.
        QStringList texts;
        for (QQuickItem* t : probe.items("answerText"))
            if (ViewProbe::shows(t))
                texts.append(t->property("text").toString());
        return texts;
    };
    ASSERT_EQ(replies().size(), 2);
    QMetaObject::invokeMethod(cards[1]->findChild<QQuickItem*>("proposalDismiss"), "clicked");
    // value() gives an empty string when the list is shorter, where an index would abort. An
    // answer that is briefly not visible can thus end this wait early, so the exact text is
    // checked after another frame.
    ASSERT_TRUE(probe.waitFor([&] { return replies().value(1) != prepared; }))
        << "the reply still says Review it below";
    probe.waitForFrame();
    EXPECT_EQ(replies().value(1), "Dismissed. Nothing in your notes was changed.");
    // The first reply still has its applied card, so its text has to stay, word for word, although
    // it reads the same as the one that was replaced.
    EXPECT_EQ(replies().value(0), prepared) << "the applied card's reply changed";
    int shown = 0;
    for (QQuickItem* c : probe.items("proposalCard"))
        shown += ViewProbe::shows(c) ? 1 : 0;
    EXPECT_EQ(shown, 1);
}
