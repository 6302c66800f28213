// Search by keyboard and its empty states, in the whole window drawn off
// screen: Ctrl+2 and Ctrl+F give the field back from anywhere in Search,
// "No Matches" only answers a search of a library that holds notes, and no
// card or heading is drawn round nothing.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/TestSupport.h"

#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class SearchKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A notes host that stays busy: the sync at start keeps the planted index.
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
        env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
        env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
        settings.setBool("tour.done", true);
        settings.setBool("onboarding.agents.done", true);
        store.setHasKey(true);
    }
    // Words only: without vectors a search that shares no word with the
    // notes finds none, whether or not this machine has a sentence model
    // (with one, meaning always finds the nearest notes).
    static void indexWordsOnly(const RawNote& note, NotesDB& db)
    {
        NotesDB::NoteVersion v = Indexer::prepareNote(note, db, false);
        v.chunks.clear();
        std::lock_guard guard(db.lock);
        db.upsertAll({v});
    }
    void addNotes()
    {
        const QStringList titles{"Tram routes", "Tram passes", "Budget"};
        for (int i = 0; i < titles.size(); ++i) {
            const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
            indexWordsOnly(RawNote{QString("n%1").arg(i), titles[i], titles[i] + "\nTake the tram early", "Travel",
                                   "f1", when, when},
                           *store.db());
        }
        store.reload();
    }
    std::unique_ptr<ViewProbe> open(MainWindowModel& window)
    {
        window.setAgentsPageAvailable(false);
        window.setModeName("Search");
        auto probe = std::make_unique<ViewProbe>("ContentView.qml", modelProperty(&window), QSize(1300, 800));
        probe->waitForFrame();
        return probe;
    }
    static void type(ViewProbe& probe, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(&probe.window(), c.toLatin1());
    }
    static QQuickItem* shown(const ViewProbe& probe, const QString& name)
    {
        for (QQuickItem* item : probe.items(name))
            if (ViewProbe::shows(item))
                return item;
        return nullptr;
    }

    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
};

} // namespace

TEST_F(SearchKeys, CtrlTwoAndCtrlFGiveTheFieldBackFromAnywhereInSearch)
{
    addNotes();
    MainWindowModel window(store, history, settings, {"Kestrin"});
    auto probe = open(window);
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
    QQuickItem* field = probe->item("searchField");
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->hasActiveFocus());
    type(*probe, "tram");
    ASSERT_TRUE(waitUntil([&] { return probe->items("searchRow").size() >= 2; }, 10000));
    probe->waitForFrame();

    const struct {
        const char* what;
        Qt::Key key;
    } keys[] = {{"Ctrl+2", Qt::Key_2}, {"Ctrl+F", Qt::Key_F}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        // Open a result with the mouse: the keyboard leaves the field.
        QQuickItem* row = shown(*probe, "searchRow");
        ASSERT_TRUE(row);
        QTest::mouseClick(&probe->window(), Qt::LeftButton, {}, ViewProbe::sceneRect(row).center().toPoint());
        probe->waitForFrame();
        ASSERT_FALSE(window.selectedId().isEmpty());
        // And then into the note.
        QQuickItem* text = shown(*probe, "noteText");
        ASSERT_TRUE(text);
        text->forceActiveFocus();
        probe->waitForFrame();
        ASSERT_TRUE(text->hasActiveFocus());
        ASSERT_FALSE(field->hasActiveFocus());

        QTest::keyClick(&probe->window(), k.key, Qt::ControlModifier);
        probe->waitForFrame();
        EXPECT_TRUE(field->hasActiveFocus());
        // What is typed next goes into the field.
        type(*probe, "budget");
        probe->waitForFrame();
        EXPECT_EQ(window.searchQuery().toStdString(), "budget");
        QTest::keyClick(&probe->window(), Qt::Key_A, Qt::ControlModifier);
        type(*probe, "tram");
        ASSERT_TRUE(waitUntil([&] { return probe->items("searchRow").size() >= 2; }, 10000));
        probe->waitForFrame();
    }
}

// From Ask, with the keyboard in a question's or an answer's read-only text
// (a paragraph and a code block): Ctrl+F and Ctrl+2 are not swallowed by the
// text and bring Search with its field.
TEST_F(SearchKeys, CtrlFAndCtrlTwoReachSearchFromAQuestionOrAnAnswersText)
{
    addNotes();
    ChatTurn answer = ChatTurn::answer();
    answer.working = false;
    answer.text = "Take the tram early.\n\n```\ntram 28\n```";
    ChatModel::seedTurns() = {ChatTurn::question("How do I get around?"), answer};
    MainWindowModel window(store, history, settings, {"Kestrin"});
    ChatModel::seedTurns().clear();
    auto probe = open(window);
    ASSERT_TRUE(probe->ok()) << probe->error().toStdString();

    const struct {
        const char* what;
        const char* text;
        Qt::Key key;
    } cases[] = {
        {"Ctrl+F from the answer's paragraph", "richParagraph", Qt::Key_F},
        {"Ctrl+2 from the answer's paragraph", "richParagraph", Qt::Key_2},
        {"Ctrl+F from the answer's code", "richCodeText", Qt::Key_F},
        {"Ctrl+F from the question", "questionText", Qt::Key_F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.setModeName("Ask");
        // The Ask page fades in.
        probe->waitFor([&] { return shown(*probe, c.text) != nullptr; });
        QQuickItem* text = shown(*probe, c.text);
        ASSERT_TRUE(text) << "no " << c.text << " shown";
        text->forceActiveFocus();
        probe->waitForFrame();
        ASSERT_TRUE(text->hasActiveFocus());

        QTest::keyClick(&probe->window(), c.key, Qt::ControlModifier);
        probe->waitForFrame();
        EXPECT_EQ(window.modeName().toStdString(), "Search");
        // Search is made anew each time it is shown: its field is found again.
        QQuickItem* field = shown(*probe, "searchField");
        ASSERT_TRUE(field);
        EXPECT_TRUE(field->hasActiveFocus());
        type(*probe, "x");
        probe->waitForFrame();
        EXPECT_TRUE(window.searchQuery().endsWith("x")) << window.searchQuery().toStdString();
        window.setSearchQuery(QString());
    }
}

TEST_F(SearchKeys, NoMatchesOnlyAnswersASearchOfALibraryWithNotes)
{
    struct Case {
        const char* what;
        bool notes;
        const char* query;
        bool noMatches;
        bool card;
    };
    const Case cases[] = {
        {"an empty library, nothing asked", false, "", false, false},
        {"an empty library, a search", false, "tram", false, false},
        {"notes, nothing asked", true, "", false, true},
        {"notes, a search that finds some", true, "tram", false, true},
        {"notes, a search that finds none", true, "zebra crossing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.notes && store.notes().isEmpty())
            addNotes();
        MainWindowModel window(store, history, settings, {"Kestrin"});
        auto probe = open(window);
        ASSERT_TRUE(probe->ok()) << probe->error().toStdString();
        window.setSearchQuery(QString::fromUtf8(c.query));
        if (*c.query) {
            ASSERT_TRUE(waitUntil([&] { return store.hits().has_value(); }, 10000));
        }
        // "No Matches" and the results' card fade in and out.
        probe->waitFor([&] {
            return (shown(*probe, "searchNoMatches") != nullptr) == c.noMatches
                   && (shown(*probe, "searchResultsCard") != nullptr) == c.card;
        });
        EXPECT_EQ(shown(*probe, "searchNoMatches") != nullptr, c.noMatches);
        // The card behind the rows is drawn only round rows.
        EXPECT_EQ(shown(*probe, "searchResultsCard") != nullptr, c.card);
        if (QQuickItem* card = shown(*probe, "searchResultsCard")) {
            EXPECT_GT(card->height(), 30) << where(card);
        }
        // The side pane heads only a list that has rows.
        QQuickItem* heading = shown(*probe, "contextPaneTitle");
        EXPECT_EQ(heading != nullptr, c.notes) << "the pane's heading";
    }
}
