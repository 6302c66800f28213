// A question asked on the Ask screen goes through the window's conversation:
// typed into the field, sent with Return, recorded in the recent questions,
// answered by the mock model service as a stream, and drawn with its cited
// source. Shift+Return starts a new line; Escape clears the field.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "ask/ChatModel.h"
#include "reminders/RemindersStore.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/ViewProbe.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Types `text` into the window's focused item, key by key.
void type(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

// Keeps every note it is offered, in order.
QCoro::Task<Retrieval> keepAll(QList<Note> notes)
{
    Retrieval r;
    r.candidateCount = int(notes.size());
    for (const Note& n : notes)
        r.kept.append(Ranked{n});
    co_return r;
}

class AskRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        KeyStore::save(QStringLiteral("sk-or-v1-test"));
        const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-1));
        Indexer::indexNote({"n1", "Ferry", "Ferry\nThe ferry leaves at nine.", "Notes", "f1", when, when}, *store.db());
        Indexer::indexNote({"n2", "Tides", "Tides\nHigh water at noon.", "Notes", "f1", when, when}, *store.db());
        store.reload();
        window.chat()->setRetrieve(
            [](QString, QStringList, QList<Note> notes, std::shared_ptr<NotesDB>,
               std::function<void(const RetrievalProgress&)>) { return keepAll(std::move(notes)); });
    }
    // Later tests of this program start without a key.
    void TearDown() override { QFile::remove(isolatedDataDir() + "/" + KeyStore::fileName); }
    QVariantMap properties()
    {
        QVariantMap p;
        p.insert("window", QVariant::fromValue(&window));
        return p;
    }

    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    MainWindowModel window{store, history, settings, {"Kestrin"}};
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> remindersGuard{reminders};
};

} // namespace

TEST_F(AskRun, ReturnAsksThroughTheConversationAndTheCitedAnswerStreamsIn)
{
    MockModelServer server(
        {{"chat", Mock::stream({Mock::text("High water "), Mock::pause(1500), Mock::text("comes at noon [2].")})}});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* field = probe.item("askField");
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasActiveFocus());

    // Shift+Return is a new line; Escape clears.
    type(&probe.window(), "draft");
    QTest::keyClick(&probe.window(), Qt::Key_Return, Qt::ShiftModifier);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(field), "draft\n");
    EXPECT_EQ(window.chat()->turnCount(), 0);
    QTest::keyClick(&probe.window(), Qt::Key_Escape);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(field), "");

    type(&probe.window(), "  When is high water?");
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_EQ(window.chat()->turnCount(), 2);
    EXPECT_TRUE(window.chat()->busy());
    ASSERT_FALSE(history.items().isEmpty());
    EXPECT_EQ(history.items().front().text, "When is high water?");
    // The conversation page fades in with the stop button on it.
    ASSERT_TRUE(probe.waitFor([&] { return probe.item("askStop") && ViewProbe::shows(probe.item("askStop")); }))
        << "the stop button while the answer runs";

    ASSERT_TRUE(waitUntil([&] { return !window.chat()->busy(); }, 30000));
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(probe.item("questionText")), "When is high water?");
    QQuickItem* paragraph = probe.item("richParagraph");
    ASSERT_TRUE(paragraph && ViewProbe::shows(paragraph));
    EXPECT_TRUE(ViewProbe::text(paragraph).contains("comes at noon")) << ViewProbe::text(paragraph).toStdString();
    QList<QQuickItem*> cards = probe.items("sourceCard");
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(ViewProbe::text(cards[0]->findChild<QQuickItem*>("sourceCardTitle")), "Tides");
    EXPECT_TRUE(ViewProbe::shows(probe.item("saveAnswer")));
    QQuickItem* send = probe.item("askSend");
    ASSERT_TRUE(send);
    EXPECT_TRUE(ViewProbe::shows(send));
    EXPECT_TRUE(probe.inside(probe.item("askInputBar"))) << "the input stays pinned in the window";
}

TEST_F(AskRun, StopEndsARunningAnswerAndGivesTheFieldItsFocusBack)
{
    MockModelServer server({{"chat", Mock::stream({Mock::text("Slow "), Mock::pause(20000), Mock::text("end")})}});
    ViewProbe probe("AskView.qml", properties(), QSize(1000, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    type(&probe.window(), "Tell me slowly");
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return window.chat()->turnCount() == 2 && !window.chat()->turns()[1].text.isEmpty(); }, 15000));
    probe.waitForFrame();
    // Return while it runs asks nothing and keeps the text.
    type(&probe.window(), "next");
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_EQ(window.chat()->turnCount(), 2);
    EXPECT_EQ(ViewProbe::text(probe.item("askField")), "next");

    QQuickItem* stop = probe.item("askStop");
    ASSERT_TRUE(stop && ViewProbe::shows(stop));
    QMetaObject::invokeMethod(stop, "clicked");
    probe.waitForFrame();
    EXPECT_FALSE(window.chat()->busy());
    EXPECT_TRUE(probe.item("askField")->hasActiveFocus());
    EXPECT_EQ(window.chat()->turns()[1].text, "Slow ");
}

// The side pane lists the notes behind the latest answer that has any, as
// the conversation goes: an answer's sources once it ran, the same list after
// an answer that found nothing or was stopped before it found notes, and
// "Recently edited" again after New Chat.
TEST_F(AskRun, TheSourcesPaneFollowsTheConversation)
{
    MockModelServer server({{"chat", Mock::stream({Mock::text("High water comes at noon [2].")})}});
    window.setModeName("Ask");
    QVariantMap p;
    p.insert("window", QVariant::fromValue(&window));
    ViewProbe probe("ContextPane.qml", p, QSize(420, 700));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    auto title = [&] { return ViewProbe::text(probe.item("contextPaneTitle")); };
    auto rows = [&] {
        QStringList out;
        for (QQuickItem* row : probe.items("noteListRow"))
            if (ViewProbe::shows(row))
                out.append(QStringLiteral("%1 #%2")
                               .arg(row->property("noteTitle").toString())
                               .arg(row->property("badge").toInt()));
        return out;
    };
    EXPECT_EQ(title(), "Recently edited");

    window.chat()->ask("When is high water?");
    ASSERT_TRUE(waitUntil([&] { return !window.chat()->busy(); }, 30000));
    probe.waitForFrame();
    EXPECT_EQ(title(), "Sources");
    const QStringList sources = rows();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_TRUE(sources[0].endsWith(" #1") && sources[1].endsWith(" #2")) << sources.join(",").toStdString();

    // An answer that found nothing keeps the list.
    window.chat()->setRetrieve([](QString, QStringList, QList<Note>, std::shared_ptr<NotesDB>,
                                  std::function<void(const RetrievalProgress&)>) { return keepAll({}); });
    window.chat()->ask("And the ferry?");
    ASSERT_TRUE(waitUntil([&] { return !window.chat()->busy(); }, 30000));
    probe.waitForFrame();
    ASSERT_EQ(window.chat()->turnCount(), 4);
    EXPECT_TRUE(window.chat()->turns()[3].sources.isEmpty());
    EXPECT_EQ(title(), "Sources");
    EXPECT_EQ(rows(), sources);

    // A run stopped while it looks: still the same list.
    window.chat()->ask("One more?");
    window.chat()->stop();
    ASSERT_TRUE(waitUntil([&] { return !window.chat()->busy(); }, 30000));
    probe.waitForFrame();
    EXPECT_EQ(title(), "Sources");
    EXPECT_EQ(rows(), sources);

    window.newChat();
    probe.waitForFrame();
    EXPECT_EQ(title(), "Recently edited");
    const QStringList recent = rows();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_TRUE(recent[0].endsWith(" #0") && recent[1].endsWith(" #0")) << recent.join(",").toStdString();
}
