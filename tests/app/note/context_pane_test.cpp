// The side panel's model: which list it shows, its rows, the open note and
// where the back button leads, read from the window's state and its
// conversation.
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/controls/RowList.h"
#include "app/note/ContextPaneModel.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/WindowState.h"
#include "support/TestSupport.h"

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

class ContextPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i) {
            const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-i));
            const RawNote n{
                QString("n%1").arg(i),
                QString("Note %1").arg(i),
                QString("Note %1\n  some   text\n%2").arg(i).arg(i == 3 ? "password: hunter2-Very-Secret" : ""),
                "Notes",
                "folder-notes",
                when,
                when};
            Indexer::indexNote(n, *store.db());
        }
        store.reload();
    }
    QStringList column(const char* key) const
    {
        QStringList out;
        for (const QVariant& row : pane->rows()->rows())
            out.append(row.toMap().value(key).toString());
        return out;
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    WindowState window;
    ChatModel chat{&store};
    std::unique_ptr<ContextPaneModel> pane = std::make_unique<ContextPaneModel>(store, chat, window);
};

TEST_F(ContextPaneTest, RecentlyEditedUnlessTheLatestAnswerHasSources)
{
    window.setMode(Mode::search);
    EXPECT_TRUE(pane->shown());
    EXPECT_EQ(pane->listTitle(), "Recently edited");
    EXPECT_EQ(pane->listSubtitle(), "");
    ASSERT_EQ(pane->rows()->count(), ContextPaneModel::kRecentRows);
    EXPECT_EQ(column("noteId").front(), "n0");
    EXPECT_EQ(column("badge"), QStringList(14, "0"));
    EXPECT_EQ(column("snippet"), QStringList(14, ""));

    // On Ask, the notes behind the latest answer that has any, numbered by
    // position: a later answer that found nothing keeps them.
    ChatTurn cited = ChatTurn::answer();
    cited.working = false;
    Note gone;
    gone.id = "gone";
    cited.sources = {*store.note("n5"), gone, *store.note("n3")};
    ChatTurn nothing = ChatTurn::answer();
    nothing.working = false;
    ChatModel::seedTurns() = {ChatTurn::question("Q1"), cited, ChatTurn::question("Q2"), nothing};
    MainWindowModel asked{store, history, settings, {"Kestrin"}};
    ChatModel::seedTurns().clear();
    pane = std::make_unique<ContextPaneModel>(store, *asked.chat(), *asked.state());
    asked.setMode(Mode::ask);
    EXPECT_EQ(pane->listTitle(), "Sources");
    EXPECT_EQ(pane->listSubtitle(), "Notes behind the latest answer");
    EXPECT_EQ(column("noteId"), QStringList({"n5", "n3"}));
    EXPECT_EQ(column("badge"), QStringList({"1", "3"}));
    EXPECT_EQ(column("snippet").front(), "some text");
    EXPECT_EQ(column("locked"), QStringList({"false", "true"}));
    EXPECT_EQ(pane->backTitle(), "Sources");

    // New Chat empties the conversation, and the pane hears of it.
    int changes = 0;
    QObject::connect(pane.get(), &ContextPaneModel::changed, [&] { ++changes; });
    asked.newChat();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(pane->listTitle(), "Recently edited");
    EXPECT_EQ(pane->backTitle(), "Notes");
    pane = std::make_unique<ContextPaneModel>(store, chat, window);
}

TEST_F(ContextPaneTest, TheSelectionOpensTheNoteAndBackClearsIt)
{
    window.setMode(Mode::home);
    EXPECT_FALSE(pane->shown());
    pane->open("n2");
    EXPECT_EQ(window.selectedId(), "n2");
    EXPECT_TRUE(pane->shown());
    EXPECT_TRUE(pane->noteOpen());
    EXPECT_EQ(pane->noteId(), "n2");
    window.setMode(Mode::reminders);
    EXPECT_FALSE(pane->shown());

    window.selectNote("not-loaded");
    EXPECT_FALSE(pane->noteOpen());
    EXPECT_EQ(pane->noteId(), "");
    pane->back();
    EXPECT_EQ(window.selectedId(), "");
    EXPECT_EQ(ContextPaneModel::paneWidth(1300), 420);
    EXPECT_EQ(ContextPaneModel::paneWidth(1400), 448);
    EXPECT_EQ(ContextPaneModel::paneWidth(1600), 500);
}

// The pane beside an answer belongs to the answer: a note opened on Search
// doesn't stand in for its sources, one opened from them does, and closes
// when the answer goes.
TEST_F(ContextPaneTest, BesideAnAnswerTheSourcesAreNeverANoteOpenedElsewhere)
{
    ChatTurn cited = ChatTurn::answer();
    cited.working = false;
    cited.sources = {*store.note("n5"), *store.note("n3")};
    ChatModel::seedTurns() = {ChatTurn::question("Q1"), cited};
    MainWindowModel asked{store, history, settings, {"Kestrin"}};
    ChatModel::seedTurns().clear();
    pane = std::make_unique<ContextPaneModel>(store, *asked.chat(), *asked.state());

    asked.setMode(Mode::search);
    asked.selectNote("n7");
    EXPECT_TRUE(pane->noteOpen());
    asked.setMode(Mode::ask);
    EXPECT_FALSE(pane->noteOpen()) << "the note from Search stood in for the sources";
    EXPECT_EQ(pane->listTitle(), "Sources");
    EXPECT_EQ(column("noteId"), QStringList({"n5", "n3"}));
    // Back on Search, the note opened there is still open.
    asked.setMode(Mode::search);
    EXPECT_TRUE(pane->noteOpen());
    EXPECT_EQ(pane->noteId(), "n7");

    asked.setMode(Mode::ask);
    pane->open("n3");
    EXPECT_TRUE(pane->noteOpen());
    EXPECT_EQ(pane->noteId(), "n3");
    EXPECT_EQ(pane->backTitle(), "Sources");
    // New Chat: the answer is gone, and the note opened from its sources with it.
    asked.newChat();
    EXPECT_FALSE(pane->noteOpen());
    EXPECT_EQ(pane->listTitle(), "Recently edited");
    pane = std::make_unique<ContextPaneModel>(store, chat, window);
}

} // namespace
