// The conversation model end to end: the run of a question against the mock
// model service (request shape, streamed text, tool calls, errors, cut
// replies, stop and reset), and applying and undoing every kind of proposal
// against the real notes host and the sample reminders.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/LocaleEnv.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "models/KeyStore.h"
#include "ask/ChatModel.h"
#include "ask/ModelTools.h"
#include "ask/Prompts.h"
#include "reminders/RemindersStore.h"
#include "platform/reminders/ReminderFolder.h"
#include "support/Await.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <coroutine>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::MockModelServer;
using test::Mock::stream;
using test::Mock::text;
using test::Mock::tool;

} // namespace

// GoogleTest finds this function through the namespace of its argument, so it must stand in
// kestrin itself. Inside the unnamed namespace the lookup would miss it, and a failed comparison
// would print raw bytes.
void PrintTo(const Proposal::State& state, std::ostream* os)
{
    *os << int(state.value) << " " << state.message.toStdString();
}

namespace {

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment, so it must not be deleted here.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new test::IsolatedUserFolders);

// SetUp writes these two ids into the notes host's file as the folders "Notes" and "Work". Ids
// given to NotesBridge::create have to match that file.
const QString kFolder = QStringLiteral("x-coredata://TEST/ICFolder/p1");
const QString kWorkFolder = QStringLiteral("x-coredata://TEST/ICFolder/p2");
// The reply text of a turn that has cards but no words from the model. It is compared character by
// character, so a change of wording in the model has to be made here too.
const QString kPrepared = QStringLiteral(
    "I've prepared this for you. Review it below, and nothing changes in your notes until you apply it.");

// A door a fake retrieval waits at until the test opens it.
struct Gate {
    // Handles of suspended coroutines, which the gate resumes but does not destroy. A coroutine
    // still waiting when the test ends is not cleaned up from here.
    std::vector<std::coroutine_handle<>> waiting;
    // Stays true once set, so a later wait() goes straight through without suspending.
    bool isOpen = false;

    // The awaiter keeps its own pointer to the gate, so the gate must outlive every coroutine
    // suspended on it. Clearing FakeRetrieval::gate in the meantime doesn't affect one that
    // already waits.
    auto wait()
    {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const noexcept { return gate->isOpen; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    void open()
    {
        // The flag goes first, so a resumed coroutine that waits again passes at once. The list is
        // emptied before the loop for the same reason: resumed code may touch waiting while the
        // handles are being walked. Each resume runs on the caller's stack up to the next
        // suspension or the end.
        isOpen = true;
        for (std::coroutine_handle<> h : std::exchange(waiting, {}))
            h.resume();
    }
};

// What the fake retrieval returns and what it was asked.
struct FakeRetrieval {
    QList<Note> kept;
    // Reported as the number of scanned notes, which is why the summary lines in the tests below
    // begin with "Scanned 37".
    int candidates = 37;
    // Not owned. While it is null the retrieval doesn't wait.
    Gate* gate = nullptr;
    QList<QStringList> previous; // per call
    QList<QList<Note>> offered;  // per call
};

// The parameters are taken by value, so they live in the coroutine's frame and stay valid while it
// is suspended at the gate, even if the model that started it has moved on.
QCoro::Task<Retrieval> fakeRetrieve(std::shared_ptr<FakeRetrieval> fake, QStringList previous, QList<Note> notes,
                                    std::function<void(const RetrievalProgress&)> progress)
{
    fake->previous.append(previous);
    fake->offered.append(notes);
    progress(RetrievalProgress::status(QStringLiteral("Looking…")));
    // The gate is looked up once, before the suspension. A test can therefore set it to null for
    // the next question while this call still waits.
    if (fake->gate) {
        auto waiting = fake->gate->wait();
        co_await waiting;
    }
    // Comes after the gate, so a run stopped in the meantime still reports this late. The stop
    // test relies on that to show that the late report is dropped.
    progress(RetrievalProgress::done(QStringLiteral("Found 2 candidates")));
    Retrieval r;
    r.candidateCount = fake->candidates;
    // The result follows the order of kept, which fixes the citation numbers: kept[0] becomes [1].
    // A note that wasn't offered is left out, so a note hidden by the access policy can't come
    // back through the fake.
    for (const Note& n : fake->kept)
        if (notes.contains(n))
            r.kept.append(Ranked{n});
    co_return r;
}

QStringList toolNames(const QJsonObject& request)
{
    QStringList names;
    // The order of the request is kept, because the test compares the whole list and not a set of
    // names.
    for (const QJsonValue& t : request.value("tools").toArray())
        names.append(t.toObject().value("function").toObject().value("name").toString());
    return names;
}

class ChatModelTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the store, whose index lies in this folder, is gone
    // before the folder is.
    test::TempDir tmp;
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    std::unique_ptr<Store> store;
    std::shared_ptr<FakeRetrieval> fake = std::make_shared<FakeRetrieval>();
    RemindersStore reminders{RemindersStore::Source::sample};
    // Declared after reminders, so it is destroyed while the store it was given still exists.
    std::unique_ptr<ScopedShared<RemindersStore>> remindersGuard;

    // The order matters. The environment and the host's file come first, because the calls to the
    // notes host depend on them, and the index is opened last. A failed ASSERT here ends SetUp,
    // and GoogleTest then skips the test body.
    void SetUp() override
    {
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        // Failure switches inherited from the environment would make host calls fail in tests that
        // expect them to succeed.
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_OP", "KESTRIN_NOTES_HOST_FAIL_TIMES"})
            qunsetenv(v);
        QDir().mkpath(tmp.file("host"));
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The host begins with two empty folders and no notes, so what a test finds there it has
        // made itself.
        f.write(QString(R"({"storeId":"TEST","nextId":2,"folders":[{"id":"%1","name":"Notes"},)"
                        R"({"id":"%2","name":"Work"}],"notes":[]})")
                    .arg(kFolder, kWorkFolder)
                    .toUtf8());
        f.close();
        KeyStore::save(QStringLiteral("sk-or-v1-test"));
        // This path doesn't come from tmp, so a policy written by one test would still hide notes
        // in the next. It is removed before and after each test.
        QFile::remove(AccessPolicy::path());
        // The counter lives in the shared settings. The tests still compare it with a value read
        // beforehand instead of assuming zero.
        Settings::shared().remove("usage.ask");
        remindersGuard = std::make_unique<ScopedShared<RemindersStore>>(reminders);
        test::await(reminders.load());
        store = std::make_unique<Store>(tmp.file("index"));
        ASSERT_TRUE(store->db());
    }

    void TearDown() override { QFile::remove(AccessPolicy::path()); }

    // Notes made in the notes host and indexed by a sync.
    QList<Note> makeNotes(const QList<std::pair<QString, QString>>& notes, const QString& folder = kFolder)
    {
        // The ids keep the order of creation, so the result lines up with the input: the second
        // pair becomes the second note, and [2] once it is used as kept.
        QStringList ids;
        for (const auto& [title, body] : notes)
            ids.append(test::await(NotesBridge::create(folder, NoteHTML::fromPlainText(title + "\n" + body, true))).id);
        // Creating writes to the host alone. The store knows the new notes after this sync, so the
        // lookups below have to follow it.
        test::await(store->sync(true));
        QList<Note> out;
        for (const QString& id : ids) {
            const std::optional<Note> n = store->note(id);
            EXPECT_TRUE(n) << id.toStdString();
            // A note missing from the index fails the test but is skipped here, so the returned
            // list can be shorter than the input.
            if (n)
                out.append(*n);
        }
        return out;
    }

    std::unique_ptr<ChatModel> model()
    {
        auto chat = std::make_unique<ChatModel>(store.get());
        // The lambda holds its own share of fake, so the model can be used for as long as it
        // lives. The question and the database are ignored, and what the test wants to know is
        // recorded in fake.
        chat->setRetrieve([fake = fake](QString, QStringList previous, QList<Note> notes, std::shared_ptr<NotesDB>,
                                        std::function<void(const RetrievalProgress&)> progress) {
            return fakeRetrieve(fake, std::move(previous), std::move(notes), std::move(progress));
        });
        return chat;
    }

    static bool finish(ChatModel& chat)
    {
        // A run that hangs gives false after 30 seconds, so callers assert the result before they
        // look at the turns.
        return test::waitUntil([&] { return !chat.busy(); }, 30000);
    }

    QString hostText(const QString& id)
    {
        // The id is enough to read a note. The text comes from the host and not from the index, so
        // it shows what was really written.
        Note n;
        n.id = id;
        return NoteHTML::toPlainText(test::await(NotesBridge::read(n)).html);
    }

    // The number of questions counted as answered, with zero when the setting is absent.
    static qint64 asked() { return Settings::shared().intValue("usage.ask", 0); }
};

QRegularExpression summary(int scanned, int read)
{
    // The elapsed time differs from run to run, so just its form is checked: digits, a point and
    // one decimal. With 37 and 2 it accepts "Scanned 37 → read 2 · 0.4s".
    return QRegularExpression(QStringLiteral("^Scanned %1 \u2192 read %2 \u00B7 \\d+\\.\\ds$").arg(scanned).arg(read));
}

TEST_F(ChatModelTest, RequestCarriesSystemSixEarlierTurnsAndTheUserMessageWithTheToolsInOrder)
{
    fake->kept = makeNotes({{"Ferry", "The ferry leaves at nine."}, {"Tides", "High water at noon."}});
    MockModelServer server({{"chat", stream({text("The ferry leaves at nine [1].")})}});
    auto chat = model();
    // Five questions are needed to pass the limit. Before the fifth there are eight turns, two
    // more than the six that go along.
    for (int i = 1; i <= 5; ++i) {
        chat->ask(QStringLiteral("question %1").arg(i));
        ASSERT_TRUE(finish(*chat));
    }
    const QList<test::RecordedRequest> requests = server.requests("/api/v1/chat/completions");
    ASSERT_EQ(requests.size(), 5);

    const QJsonArray first = requests[0].json().value("messages").toArray();
    // The system prompt and the question: there is nothing earlier to send.
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0]["role"].toString(), "system");
    EXPECT_EQ(first[0]["content"].toString(), buildSystemPrompt());
    EXPECT_EQ(fake->previous[0], QStringList());

    const QJsonArray fifth = requests[4].json().value("messages").toArray();
    // One system message, six earlier turns and the new user message make eight.
    ASSERT_EQ(fifth.size(), 8);
    EXPECT_EQ(fifth[0]["role"].toString(), "system");
    const QStringList roles{"user", "assistant", "user", "assistant", "user", "assistant"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fifth[i + 1]["role"].toString(), roles[i]);
        // The six turns are the last of eight, so message i + 1 is turn i + 2. The first question
        // and its answer, turns 0 and 1, are left out.
        EXPECT_EQ(fifth[i + 1]["content"].toString(), chat->turns()[i + 2].text);
    }
    EXPECT_EQ(fifth[2]["content"].toString(), "The ferry leaves at nine [1].");
    const QString user = fifth[7]["content"].toString();
    EXPECT_EQ(fifth[7]["role"].toString(), "user");
    // The number in front of a note is the one the model cites and passes to the tools. The edit
    // time depends on when the test runs, so the comparison stops before it.
    EXPECT_TRUE(user.startsWith("Notes:\n\n[1] Ferry \u2014 folder: Notes, edited ")) << user.toStdString();
    EXPECT_TRUE(user.contains("\n\n---\n\n[2] Tides \u2014 folder: Notes"));
    EXPECT_TRUE(user.endsWith("\n\nQuestion: question 5"));
    // The retrieval isn't held to six turns: it gets the four earlier questions, without the
    // answers.
    EXPECT_EQ(fake->previous[4], (QStringList{"question 1", "question 2", "question 3", "question 4"}));

    EXPECT_EQ(toolNames(requests[4].json()),
              (QStringList{"make_links_clickable", "update_note", "append_to_note", "create_reminder", "create_note"}));
    EXPECT_TRUE(requests[4].json().value("stream").toBool());
    EXPECT_EQ(chat->turns().size(), 10);
}

// Right after a first start the index is still being built: a question
// waits for it, showing how far it is, and then answers from every note.
TEST_F(ChatModelTest, AQuestionAskedBeforeTheFirstIndexWaitsForIt)
{
    // The notes go straight to the host, without makeNotes, whose sync would build the index and
    // remove the state this test is about.
    for (const auto& [title, body] : QList<std::pair<QString, QString>>{
             {"Ferry", "The ferry leaves at nine."}, {"Tides", "High water at noon."}, {"Harbour", "Moorings."}})
        test::await(NotesBridge::create(kFolder, NoteHTML::fromPlainText(title + "\n" + body, true)));
    ASSERT_TRUE(store->awaitingFirstIndex());
    ASSERT_TRUE(store->notes().isEmpty());
    MockModelServer server({{"chat", stream({text("The ferry leaves at nine [1].")})}});
    auto chat = model();
    QStringList statuses;
    QObject::connect(chat.get(), &ChatModel::turnsChanged, [&] {
        // Records a status when it differs from the last one. On an empty list value(-1) gives an
        // empty string instead of failing, so an empty status at the start isn't recorded.
        if (chat->turns().size() == 2 && statuses.value(statuses.size() - 1) != chat->turns()[1].status)
            statuses.append(chat->turns()[1].status);
    });
    chat->ask(QStringLiteral("When does the ferry leave?"));
    ASSERT_TRUE(finish(*chat));

    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Indexing your notes\u2026")))
        << statuses.join(" | ").toStdString();
    // The count is of notes indexed so far, and the host holds three.
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("Indexing your notes\u2026 3/3")))
        << statuses.join(" | ").toStdString();
    ASSERT_EQ(fake->offered.size(), 1);
    EXPECT_EQ(fake->offered[0].size(), 3) << "the search sees every note of the first index";
    EXPECT_FALSE(store->awaitingFirstIndex());

    // Once indexed, a question never waits for a sync.
    statuses.clear();
    chat->ask(QStringLiteral("And the tides?"));
    ASSERT_TRUE(finish(*chat));
    EXPECT_EQ(fake->offered.size(), 2);
    for (const QString& status : statuses)
        EXPECT_FALSE(status.startsWith(QString::fromUtf8("Indexing"))) << status.toStdString();
}

TEST_F(ChatModelTest, TextReplyStreamsThenEndsWithTheSummaryLineAndCountsOnce)
{
    fake->kept = makeNotes({{"Ferry", "The ferry leaves at nine."}, {"Tides", "High water at noon."}});
    // The pause splits the reply into two deliveries, so the text has to be put together from
    // parts.
    MockModelServer server(
        {{"chat", stream({text("The ferry "), test::Mock::pause(50), text("leaves at nine [1].")})}});
    auto chat = model();
    QList<QStringList> logs;
    QStringList statuses;
    // Snapshots are needed because the finished turn has lost its steps: the status is cleared and
    // the log replaced by the summary.
    QObject::connect(chat.get(), &ChatModel::turnsChanged, [&] {
        if (chat->turns().size() == 2) {
            logs.append(chat->turns()[1].log);
            statuses.append(chat->turns()[1].status);
        }
    });
    const qint64 before = asked();
    chat->ask(QStringLiteral("When does the ferry leave?"));
    // ask() has set the busy state and added both turns by the time it returns, before the event
    // loop runs again.
    EXPECT_TRUE(chat->busy());
    ASSERT_EQ(chat->turns().size(), 2);
    EXPECT_TRUE(chat->turns()[0].isUser());
    EXPECT_EQ(chat->turns()[0].text, "When does the ferry leave?");
    ASSERT_TRUE(finish(*chat));

    const ChatTurn& answer = chat->turns()[1];
    EXPECT_EQ(answer.role, "assistant");
    EXPECT_EQ(answer.text, "The ferry leaves at nine [1].");
    EXPECT_FALSE(answer.working);
    EXPECT_EQ(answer.status, "");
    // The lines collected during the run are replaced by this one: 37 candidates from the fake, 2
    // notes kept and read.
    ASSERT_EQ(answer.log.size(), 1);
    EXPECT_TRUE(summary(37, 2).match(answer.log[0]).hasMatch()) << answer.log[0].toStdString();
    EXPECT_EQ(answer.sources, fake->kept);
    EXPECT_TRUE(answer.proposals.isEmpty());
    EXPECT_EQ(asked(), before + 1);

    // On the way: the retrieval's step, then "Reading 2 notes…", then the
    // first text adds "Read 2 notes" after the retrieval's lines.
    EXPECT_TRUE(statuses.contains("Looking…"));
    EXPECT_TRUE(statuses.contains("Reading 2 notes…"));
    EXPECT_TRUE(logs.contains(QStringList{"Found 2 candidates", "Read 2 notes"}));
    EXPECT_EQ(chat->latestAnswerSources(), (QStringList{fake->kept[0].id, fake->kept[1].id}));
}

TEST_F(ChatModelTest, ToolCallsBecomeCardsAndAnEmptyAnswerGetsThePreparedLine)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    // The mock chooses the reply by the text of the last user message. The third question matches
    // neither condition and gets the last entry, which has none.
    MockModelServer server(
        {{"chat", QJsonArray{test::Mock::when({{"lastUserContains", "only tools"}},
                                              stream({tool(0, "append_to_note", R"({"note":1,"text":"Book hotel"})"),
                                                      tool(1, "no_such_tool", "{}"),
                                                      tool(2, "create_note",
                                                           R"({"title":"Packing","body":"socks","folder":"Notes"})")})),
                             test::Mock::when({{"lastUserContains", "unusable"}},
                                              stream({tool(0, "make_links_clickable", R"({"note":"1"})")})),
                             stream({text("Added a card."), tool(0, "append_to_note", R"({"note":1,"text":"x"})")})}}});
    auto chat = model();

    chat->ask(QStringLiteral("only tools please"));
    ASSERT_TRUE(finish(*chat));
    const ChatTurn& cards = chat->turns()[1];
    EXPECT_EQ(cards.text, kPrepared);
    // Three calls give two cards. The unknown tool is skipped without spoiling the calls around
    // it, and the create card moves up to index 1. Note 1 in the arguments is kept[0].
    ASSERT_EQ(cards.proposals.size(), 2);
    EXPECT_EQ(cards.proposals[0].kind, Proposal::Kind::append);
    EXPECT_EQ(cards.proposals[0].note, fake->kept[0]);
    EXPECT_EQ(cards.proposals[1].kind, Proposal::Kind::create);
    EXPECT_EQ(cards.proposals[1].folder, "Notes");
    EXPECT_TRUE(summary(37, 1).match(cards.log.value(0)).hasMatch());

    chat->ask(QStringLiteral("unusable call"));
    ASSERT_TRUE(finish(*chat));
    // The note number came as a string, so the call gives no card. Without a card the prepared
    // line would promise something to review that isn't there, and the text stays empty.
    EXPECT_EQ(chat->turns()[3].text, "");
    EXPECT_TRUE(chat->turns()[3].proposals.isEmpty());
    EXPECT_EQ(chat->turns()[3].log.size(), 1);

    chat->ask(QStringLiteral("text and a card"));
    ASSERT_TRUE(finish(*chat));
    // Words from the model take precedence: the prepared line is for a reply that has cards and no
    // text.
    EXPECT_EQ(chat->turns()[5].text, "Added a card.");
    EXPECT_EQ(chat->turns()[5].proposals.size(), 1);
}

TEST_F(ChatModelTest, HttpErrorBeforeAnyTextIsTheWarningAloneAndNotCounted)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    MockModelServer server({{"chat", test::Mock::status(500, "Upstream exploded")}});
    auto chat = model();
    const qint64 before = asked();
    chat->ask(QStringLiteral("Where do I go in May?"));
    ASSERT_TRUE(finish(*chat));
    const ChatTurn& answer = chat->turns()[1];
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("\u26A0\uFE0F "))) << answer.text.toStdString();
    EXPECT_TRUE(answer.text.contains("500"));
    // A blank line separates partial text from the warning, as in the test of the cut reply.
    // Nothing had arrived here, so there must be none.
    EXPECT_FALSE(answer.text.contains("\n\n"));
    EXPECT_FALSE(answer.working);
    EXPECT_EQ(answer.status, "");
    ASSERT_EQ(answer.log.size(), 1);
    EXPECT_TRUE(summary(37, 1).match(answer.log[0]).hasMatch());
    // The retrieval was finished before the request failed, so the turn keeps its source and its
    // summary line.
    EXPECT_EQ(answer.sources.size(), 1);
    EXPECT_EQ(asked(), before);
}

// A reply of status 200 that holds no answer (a page, JSON cut short, data
// lines that aren't chunks, nothing at all) is never an empty answer: the
// turn shows why, and the question isn't counted as answered.
TEST_F(ChatModelTest, AReplyWithoutAnAnswerShowsWhyAndIsNotCounted)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    const QString unreadable =
        "OpenRouter's reply couldn't be read (it wasn't the chat stream asked for), so there is no answer.";
    // An unreadable reply and a readable one without content are told apart. The broken chunk
    // stops inside its JSON, while the last stream is well formed and simply empty, which gives
    // the other message.
    const struct {
        const char* name;
        QJsonObject reply;
        QString warning;
    } cases[] = {
        {"a web page", test::Mock::raw(200, "<html>Service unavailable</html>", "text/html"), unreadable},
        {"broken chunks", stream({test::Mock::line("data: {\"choices\": [{\"delta\": {\"cont")}), unreadable},
        {"nothing but [DONE]", stream({}), "The model returned an empty reply."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and its own model, so the answer is at index 1 every time
        // and no earlier turns go along.
        MockModelServer server({{"chat", c.reply}});
        auto chat = model();
        const qint64 before = asked();
        chat->ask(QStringLiteral("Where do I go in May?"));
        ASSERT_TRUE(finish(*chat));
        const ChatTurn& answer = chat->turns()[1];
        EXPECT_EQ(answer.text, QStringLiteral("\u26A0\uFE0F ") + c.warning);
        EXPECT_FALSE(answer.working);
        EXPECT_EQ(asked(), before);
    }
}

TEST_F(ChatModelTest, ReplyCutInTheMiddleKeepsItsTextAndDeliversNoProposal)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    // The tool call arrives whole before the connection is cut. It still must not become a card,
    // since the reply it belongs to never came to its end.
    MockModelServer server(
        {{"chat", stream({text("Here is the plan"), tool(0, "append_to_note", R"({"note":1,"text":"Book hotel"})"),
                          test::Mock::cut()},
                         false)}});
    auto chat = model();
    const qint64 before = asked();
    chat->ask(QStringLiteral("Plan my trip"));
    ASSERT_TRUE(finish(*chat));
    const ChatTurn& answer = chat->turns()[1];
    EXPECT_TRUE(answer.proposals.isEmpty());
    // The text received so far stays, and the warning follows after a blank line. The question
    // doesn't count as answered.
    EXPECT_TRUE(answer.text.startsWith("Here is the plan\n\n\u26A0\uFE0F ")) << answer.text.toStdString();
    EXPECT_EQ(asked(), before);
}

TEST_F(ChatModelTest, FixedAnswersWithoutIndexAndWhenNothingIsFound)
{
    // An index that cannot be opened: its folder's parent is a file.
    QFile blocker(tmp.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Store noIndex(tmp.file("blocker/index"));
    ASSERT_FALSE(noIndex.db());
    auto chat = model();
    // The store passed here stands in for the one the model was made with, for this question
    // alone. The answer is ready when ask() returns, so there is no wait.
    chat->ask(QStringLiteral("Anything?"), noIndex);
    EXPECT_FALSE(chat->busy());
    ASSERT_EQ(chat->turns().size(), 2);
    EXPECT_EQ(chat->turns()[1].text, "The notes index isn't available.");
    EXPECT_FALSE(chat->turns()[1].working);
    EXPECT_TRUE(fake->previous.isEmpty()); // no retrieval

    // Every note hidden: retrieval is offered none and keeps none.
    fake->kept = makeNotes({{"Salary", "numbers"}}, kWorkFolder);
    QDir().mkpath(QFileInfo(AccessPolicy::path()).path());
    QFile access(AccessPolicy::path());
    ASSERT_TRUE(access.open(QIODevice::WriteOnly));
    // The policy says "work" and the folder is called "Work": the names are matched without regard
    // to case.
    access.write(R"({"excludeFolders":["work"],"allowWrite":false,"redactSecrets":true})");
    access.close();
    // The mock is there to record. Its empty list of requests at the end proves that no question
    // goes to the model when nothing was found.
    MockModelServer server;
    chat->ask(QStringLiteral("What do I earn?"));
    ASSERT_TRUE(finish(*chat));
    EXPECT_EQ(chat->turns()[3].text, "I couldn't find anything in your notes for that.");
    EXPECT_EQ(chat->turns()[3].status, "");
    EXPECT_FALSE(chat->turns()[3].working);
    EXPECT_TRUE(fake->offered.last().isEmpty());
    EXPECT_TRUE(server.requests("/api/v1/chat/completions").isEmpty());
}

TEST_F(ChatModelTest, StopDuringRetrievalLeavesTheStaleRunHarmless)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    // A local of the test to which fake holds a plain pointer. It is declared before chat and
    // outlives it.
    Gate gate;
    fake->gate = &gate;
    MockModelServer server({{"chat", stream({text("Fresh answer")})}});
    auto chat = model();
    chat->ask(QStringLiteral("first"));
    ASSERT_TRUE(chat->busy());
    // A question asked during a run is ignored: it adds no turn and is not queued.
    chat->ask(QStringLiteral("dropped while busy"));
    EXPECT_EQ(chat->turns().size(), 2);

    chat->stop();
    EXPECT_FALSE(chat->busy());
    EXPECT_FALSE(chat->turns()[1].working);
    EXPECT_EQ(chat->turns()[1].status, "");

    // A new question after the stop; then the first retrieval comes back late.
    fake->gate = nullptr;
    chat->ask(QStringLiteral("second"));
    ASSERT_TRUE(chat->busy());
    // The first run resumes inside this call, while the second is under way. Its result belongs to
    // an older generation, so neither its sources nor its progress may reach turn 1.
    gate.open();
    EXPECT_EQ(chat->turns()[1].text, "");
    EXPECT_TRUE(chat->turns()[1].sources.isEmpty());
    ASSERT_TRUE(finish(*chat));
    EXPECT_EQ(chat->turns()[3].text, "Fresh answer");
    EXPECT_EQ(chat->turns()[1].text, "");
    EXPECT_TRUE(chat->turns()[1].log.isEmpty()) << "the late progress of the stopped run is dropped";
    // One request for two questions: the stopped run ends after its retrieval and doesn't go on to
    // the model.
    EXPECT_EQ(server.requests("/api/v1/chat/completions").size(), 1);

    // Stop with no run only moves the generation on.
    const quint64 g = chat->generation();
    // The turns are copied, so they can be compared with the state after the second stop.
    const QList<ChatTurn> before = chat->turns();
    chat->stop();
    EXPECT_EQ(chat->generation(), g + 1);
    EXPECT_EQ(chat->turns().size(), before.size());
    EXPECT_EQ(chat->turns()[3].text, before[3].text);
}

TEST_F(ChatModelTest, StopMidStreamAbortsTheRequestAndWritesNoSummary)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    MockModelServer server({{"chat", stream({text("First part"), test::Mock::pause(2000), text(" never")})}});
    auto chat = model();
    const qint64 before = asked();
    chat->ask(QStringLiteral("Tell me about the trip"));
    // Stopping has to wait for the first text, or it would end the run before anything had been
    // streamed. The pause of two seconds leaves room for it.
    ASSERT_TRUE(test::waitUntil([&] { return chat->turns()[1].text == "First part"; }, 20000));
    chat->stop();
    EXPECT_FALSE(chat->busy());
    // The mock notices a closed connection at its next write.
    EXPECT_EQ(server.waitForOutcome(0, 20000), "client-gone");
    EXPECT_EQ(chat->turns()[1].text, "First part");
    // The log keeps the steps of the run as they were, because the summary is written by a run
    // that ends by itself.
    EXPECT_EQ(chat->turns()[1].log, (QStringList{"Found 2 candidates", "Read 1 notes"}));
    EXPECT_FALSE(chat->turns()[1].working);
    EXPECT_EQ(asked(), before);
}

TEST_F(ChatModelTest, ResetDuringARunEmptiesTheConversationForGood)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    MockModelServer server({{"chat", stream({test::Mock::pause(300), text("late text")})}});
    auto chat = model();
    chat->ask(QStringLiteral("Tell me"));
    // The request must have reached the server before the reset, so that there is an open stream
    // to break off.
    ASSERT_TRUE(server.waitForRequests(1));
    chat->reset();
    EXPECT_TRUE(chat->turns().isEmpty());
    EXPECT_FALSE(chat->busy());
    EXPECT_EQ(chat->turnList()->rowCount(), 0);
    EXPECT_EQ(server.waitForOutcome(0), "client-gone");
    // The condition is never met, so this simply lets half a second pass. That is longer than the
    // pause of 300 before "late text", which would show up now if it were still delivered.
    test::waitUntil([] { return false; }, 500);
    EXPECT_TRUE(chat->turns().isEmpty());
    EXPECT_FALSE(chat->busy());
}

TEST_F(ChatModelTest, SecretsAreMaskedBeforeTheCutInTheRequest)
{
    // A line has 27 characters, so 600 of them make 16200, cut here to 14985, or 555 whole lines.
    // That puts the card number right where the note is cut for the request. Cutting before
    // masking could leave the first digits, too few to be recognised as a card number.
    QString filler = QStringLiteral("plain words of a long note\n").repeated(600);
    filler.truncate(14985);
    fake->kept = makeNotes({{"Cards", filler + "\nCard 4111 1111 1111 1111 tail"}});
    MockModelServer server({{"chat", stream({text("ok")})}});
    auto chat = model();
    chat->ask(QStringLiteral("my card?"));
    ASSERT_TRUE(finish(*chat));
    const QByteArray body = server.requests("/api/v1/chat/completions").value(0).body;
    ASSERT_FALSE(body.isEmpty());
    EXPECT_FALSE(body.contains("4111")) << "a secret went out in part";
    // The search runs on the raw JSON, where a line break is a backslash and an n. The note's text
    // ends right after "Card ", followed by the question.
    EXPECT_TRUE(body.contains("\\nCard \\n\\nQuestion: my card?") || body.contains("Card \\n\\nQuestion"));
}

TEST_F(ChatModelTest, OpenRemindersGoAlongCappedAt200Lines)
{
    // A backend of 250 open reminders, none of them with a due date after the first 100.
    struct Many : RemindersBackend {
        QList<RList> lists() override { return {RList{"l", "Inbox", "#007aff"}}; }
        QCoro::Task<QList<RItem>> items() override
        {
            QList<RItem> out;
            for (int i = 0; i < 250; ++i) {
                RItem r;
                r.id = QString::number(i);
                r.title = QStringLiteral("Task %1").arg(i);
                r.listID = "l";
                // Tasks 0 to 149 have no date, and tasks 150 to 249 are due on consecutive days.
                // Task 150 gets Mar 1, 2026 and task 249, 99 days later, Jun 8. The dated ones
                // come last here, so their place at the top of the request shows that they were
                // sorted.
                if (i >= 150)
                    r.due = QDate(2026, 3, 1).addDays(i - 150).startOfDay();
                out.append(r);
            }
            co_return out;
        }
        QCoro::Task<QList<QDateTime>> completedDates(QDateTime) override { co_return {}; }
        void complete(const QString&, bool) override {}
        void move(const QString&, const std::optional<QDateTime>&, bool) override {}
        void moveToList(const QString&, const QString&) override {}
        RItem create(const QString&, const std::optional<QDateTime>&, const std::optional<QString>&) override
        {
            return {};
        }
    };
    RemindersStore many(RemindersStore::Source::sample);
    // Replaces the sample data with the 250 reminders above. The guard then puts this store in the
    // place of the fixture's for the rest of the test.
    many.setBackendFactory([] { return std::make_shared<Many>(); });
    ScopedShared<RemindersStore> guard(many);

    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    MockModelServer server({{"chat", stream({text("ok")})}});
    auto chat = model();
    chat->ask(QStringLiteral("What's on my agenda?"));
    ASSERT_TRUE(finish(*chat));
    // This question has nothing to do with reminders, and its request is expected to begin with
    // the notes.
    chat->ask(QStringLiteral("How tall is Everest?"));
    ASSERT_TRUE(finish(*chat));
    const QList<test::RecordedRequest> requests = server.requests("/api/v1/chat/completions");
    ASSERT_EQ(requests.size(), 2);

    const QJsonArray messages = requests[0].json().value("messages").toArray();
    const QString user = messages.last()["content"].toString();
    ASSERT_TRUE(user.startsWith("Open reminders (reminders folder, 250 open, today is "))
        << user.left(200).toStdString();
    const QString block = user.left(user.indexOf("\n\nNotes:\n\n"));
    const QStringList lines = block.split('\n');
    ASSERT_EQ(lines.size(), 201);
    EXPECT_TRUE(lines[1].startsWith("- Task 150 (due Mar 1, 2026; list: Inbox)"));
    EXPECT_EQ(lines[100], "- Task 249 (due Jun 8, 2026; list: Inbox)");
    EXPECT_EQ(lines[101], "- Task 0 (due no date; list: Inbox)");
    EXPECT_EQ(lines[200], "- Task 99 (due no date; list: Inbox)");

    const QString other = requests[1].json().value("messages").toArray().last()["content"].toString();
    EXPECT_TRUE(other.startsWith("Notes:\n\n"));
}

TEST_F(ChatModelTest, TheRealRetrievalFindsTheNotesWhenItsModelStepsFail)
{
    const QList<Note> notes = makeNotes({{"Ferry timetable", "The ferry to the island leaves at nine."},
                                         {"Sourdough", "Feed the starter twice a day."}});
    // The planner and the judge fail; the pipeline ranks its candidates locally.
    MockModelServer server({{"chat", QJsonArray{test::Mock::when({{"tools", true}}, stream({text("At nine [1].")})),
                                                test::Mock::status(500)}},
                            {"zid", test::Mock::status(500)}});
    // Made without model(), so no fake is installed and the model's own retrieval runs.
    auto chat = std::make_unique<ChatModel>(store.get());
    chat->ask(QStringLiteral("When does the ferry leave?"));
    ASSERT_TRUE(finish(*chat));
    const ChatTurn& answer = chat->turns()[1];
    EXPECT_EQ(answer.text, "At nine [1].");
    ASSERT_FALSE(answer.sources.isEmpty());
    EXPECT_TRUE(answer.sources.contains(notes[0]));
    const QRegularExpression line(
        QStringLiteral("^Scanned (\\d+) \u2192 read %1 \u00B7 \\d+\\.\\ds$").arg(answer.sources.size()));
    const QRegularExpressionMatch m = line.match(answer.log.value(0));
    ASSERT_TRUE(m.hasMatch()) << answer.log.join(" | ").toStdString();
    // How many notes are scanned is up to the pipeline, so the test asks just that it is no fewer
    // than were read.
    EXPECT_GE(m.captured(1).toInt(), answer.sources.size());
}

TEST_F(ChatModelTest, TheTurnListShowsEachTurnToViews)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}, {"Packing", "socks"}});
    MockModelServer server(
        {{"chat", stream({text("Pack socks [2]."), tool(0, "append_to_note", R"({"note":2,"text":"hat"})")})}});
    auto chat = model();
    ChatTurnList* list = chat->turnList();
    int changed = 0;
    QObject::connect(list, &QAbstractItemModel::dataChanged, [&changed] { ++changed; });
    chat->ask(QStringLiteral("What do I pack?"));
    ASSERT_TRUE(finish(*chat));
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_GT(changed, 0);
    const QHash<int, QByteArray> names = list->roleNames();
    // Looks up the role number by its name, so the test depends on the names that views use and
    // not on the numbering.
    const auto role = [&](const QByteArray& name) { return names.key(name); };
    const QModelIndex question = list->index(0);
    const QModelIndex answer = list->index(1);
    EXPECT_TRUE(list->data(question, role("isUser")).toBool());
    EXPECT_EQ(list->data(answer, role("turnId")).toString(), chat->turns()[1].id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(list->data(answer, role("text")).toString(), "Pack socks [2].");
    EXPECT_FALSE(list->data(answer, role("working")).toBool());
    EXPECT_EQ(list->data(answer, role("sources")).toList().size(), 2);
    // Two notes were sources but the text cites one. The entry keeps its number 2 from the sources
    // and isn't renumbered to 1.
    const QVariantList cited = list->data(answer, role("cited")).toList();
    ASSERT_EQ(cited.size(), 1);
    EXPECT_EQ(cited[0].toMap().value("number").toInt(), 2);
    EXPECT_EQ(cited[0].toMap().value("note").toMap().value("title").toString(), "Packing");
    const QVariantList proposals = list->data(answer, role("proposals")).toList();
    ASSERT_EQ(proposals.size(), 1);
    const QVariantMap card = proposals[0].toMap();
    EXPECT_EQ(card.value("kind").toString(), "append");
    EXPECT_EQ(card.value("state").toString(), "pending");
    EXPECT_EQ(card.value("text").toString(), "hat");
    EXPECT_EQ(card.value("note").toMap().value("body").toString(), "Packing\nsocks");

    // Views pass ids as strings, so this goes through the string form of dismiss(). The index made
    // above stays usable, since a dismissed card changes its row and doesn't remove it.
    chat->dismiss(chat->turns()[1].id.toString(), card.value("id").toString());
    EXPECT_EQ(list->data(answer, role("proposals")).toList()[0].toMap().value("state").toString(), "dismissed");
    chat->reset();
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(ChatModelTest, NewModelsStartWithTheSeededConversation)
{
    // seedTurns() gives a reference to a list shared by all models, which a new model reads when
    // it is constructed. It is cleared right afterwards, or the models of later tests would start
    // with these turns.
    ChatModel::seedTurns() = {ChatTurn::question(QStringLiteral("Seeded?")), ChatTurn::answer()};
    ChatModel seeded;
    ChatModel::seedTurns().clear();
    ASSERT_EQ(seeded.turns().size(), 2);
    EXPECT_EQ(seeded.turns()[0].text, "Seeded?");
    EXPECT_EQ(seeded.turnList()->rowCount(), 2);
    EXPECT_FALSE(seeded.busy());
    EXPECT_TRUE(ChatModel().turns().isEmpty());
}

TEST_F(ChatModelTest, AnswerNoteTakesTheQuestionBeforeTheTurn)
{
    fake->kept = makeNotes({{"Ferry", "The ferry leaves at nine."}});
    MockModelServer server({{"chat", stream({text("At **nine** [1].")})}});
    auto chat = model();
    chat->ask(QStringLiteral("first question"));
    ASSERT_TRUE(finish(*chat));
    chat->ask(QStringLiteral("when does the ferry leave?"));
    ASSERT_TRUE(finish(*chat));
    // The title comes from turn 2, the question just before the answer, and not from the first
    // question of the conversation.
    const auto [title, body] = chat->answerNote(chat->turns()[3].id);
    EXPECT_EQ(title, "When does the ferry leave?");
    // The date is the day of the test run, so the comparison stops in front of it.
    EXPECT_TRUE(body.startsWith("At nine.\n\nSources\n- Ferry (Notes, ")) << body.toStdString();
    const QVariantMap forView = chat->answerNoteFor(chat->turns()[3].id.toString());
    EXPECT_EQ(forView.value("title").toString(), title);
    EXPECT_EQ(chat->answerNote(QUuid::createUuid()).first, "Answer"); // gone: the first turn, no question before it
}

// --- applying and undoing ---------------------------------------------------------

class ProposalTest : public ChatModelTest {
protected:
    // Declared before chat, so at the end the model is destroyed first, while the server its
    // requests go to still exists.
    std::unique_ptr<MockModelServer> server;
    std::unique_ptr<ChatModel> chat;

    // Asks once; the reply is `calls` as tool calls; returns the answer turn.
    const ChatTurn& propose(const QList<std::pair<QString, QString>>& calls)
    {
        QJsonArray events;
        // The position in calls becomes the index of the tool call, and with valid calls also the
        // index of the card that apply(), undo() and proposal() take.
        for (int i = 0; i < calls.size(); ++i)
            events.append(tool(i, calls[i].first, calls[i].second));
        // The failing "zid" replies take the folder classifier out of play, so the folder of a new
        // note depends on the names alone.
        server =
            std::make_unique<MockModelServer>(QJsonObject{{"chat", stream(events)}, {"zid", test::Mock::status(500)}});
        chat = model();
        chat->ask(QStringLiteral("change things"));
        EXPECT_TRUE(finish(*chat));
        // The reference points into the conversation. It must not be used after reset(), which
        // empties the list.
        return chat->turns()[1];
    }

    // Gives a copy of the card as it is now. The tests call it again after each step, because an
    // earlier copy would still show the old state.
    Proposal proposal(int i) const { return chat->turns()[1].proposals[i]; }
    void apply(int i) { test::await(chat->apply(chat->turns()[1].id, proposal(i).id, *store)); }
    void undo(int i) { test::await(chat->undo(chat->turns()[1].id, proposal(i).id, *store)); }
};

TEST_F(ProposalTest, NoteChangesApplyAndUndo)
{
    fake->kept = makeNotes(
        {{"Links", "see example.com and https://kestrin.example/page"}, {"Plan", "step one"}, {"Log", "day one"}});
    // The links as plain text, the way a note typed elsewhere holds them.
    test::await(
        NotesBridge::set(fake->kept[0], "<div>Links</div><div>see example.com and https://kestrin.example/page</div>"));
    const ChatTurn& turn = propose({{"make_links_clickable", R"({"note":1})"},
                                    {"update_note", R"({"note":2,"new_text":"Plan\nstep two"})"},
                                    {"append_to_note", R"({"note":3,"text":"day two"})"}});
    ASSERT_EQ(turn.proposals.size(), 3);

    // One card's index, the message expected after applying it, and the note's text after applying
    // and after undoing.
    struct Case {
        int index;
        QString applied;
        QString after;
        QString before;
    };
    // Making links clickable changes the markup and not the words, so the same text is expected
    // before and after. The HTML is checked separately once the loop is done.
    const QString linksBefore = hostText(fake->kept[0].id);
    // The table is built before the first card is applied, so the texts read here are the
    // originals that undo has to bring back.
    const Case cases[] = {
        {0, "2 links made clickable", linksBefore, linksBefore},
        {1, "Note updated", "Plan\nstep two", hostText(fake->kept[1].id)},
        {2, "Added to the note", "Log\nday one\n\nday two", hostText(fake->kept[2].id)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.applied.toStdString());
        apply(c.index);
        EXPECT_EQ(proposal(c.index).state, Proposal::State::applied(c.applied));
        EXPECT_TRUE(proposal(c.index).canUndo);
        EXPECT_EQ(hostText(fake->kept[c.index].id).trimmed(), c.after.trimmed());
        undo(c.index);
        // An undone card stays in the applied state with a new message. What shows that nothing is
        // left to take back is canUndo.
        EXPECT_EQ(proposal(c.index).state, Proposal::State::applied("Restored the previous version"));
        EXPECT_FALSE(proposal(c.index).canUndo);
        EXPECT_EQ(hostText(fake->kept[c.index].id).trimmed(), c.before.trimmed());
    }
    const QString html = test::await(NotesBridge::read(fake->kept[0])).html;
    EXPECT_FALSE(html.contains("<a ")) << "undo brings the plain links back";

    // Linkify again after the undo, then once more: nothing left to link.
    apply(0);
    // Applying a card a second time is allowed. The links are there already, so this run finds
    // nothing to do.
    apply(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::failed("Every link in this note is already clickable."));
    EXPECT_TRUE(proposal(0).canUndo); // a failure leaves it as it was

    chat->dismiss(turn.id, proposal(2).id);
    EXPECT_EQ(proposal(2).state, Proposal::State::dismissed());
    // A dismissed card changes its state and stays in the list, so the indexes of the others don't
    // shift.
    EXPECT_EQ(chat->turns()[1].proposals.size(), 3);
}

TEST_F(ProposalTest, UpdateRefusesFormattedAndCutNotes)
{
    // 600 lines of 27 characters make 16200, more than is sent of one note. The model has seen
    // just a part, and replacing the whole note with its text would lose the rest.
    const QString longBody = QStringLiteral("plain words of a long note\n").repeated(600);
    fake->kept = makeNotes({{"Nested", "top"}, {"Long", longBody}});
    // The first note gets a nested list in the notes host behind the index's back.
    test::await(NotesBridge::set(fake->kept[0], "<div>Nested</div><ul><li>a<ul><li>b</li></ul></li></ul>"));
    propose({{"update_note", R"({"note":1,"new_text":"Nested\nflat"})"},
             {"update_note", R"({"note":2,"new_text":"Long\nshort"})"}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 2);
    // Refused as soon as the card is made, before anyone applies it. The card is still shown, with
    // the reason.
    EXPECT_EQ(proposal(1).state, Proposal::State::failed(cutNoteRefusal()));

    apply(0);
    // The index holds the plain version, so the card looked fine when it was made. The refusal
    // comes at the write, where the nested list in the host counts.
    EXPECT_EQ(proposal(0).state, Proposal::State::failed(Store::WriteError(Store::WriteError::notEditable).message()));
    EXPECT_TRUE(hostText(fake->kept[0].id).contains("b"));
    // Applying the refused card anyway still refuses: the note's tail stays.
    apply(1);
    EXPECT_EQ(proposal(1).state, Proposal::State::failed(cutNoteRefusal()));
    EXPECT_EQ(hostText(fake->kept[1].id).trimmed(), ("Long\n" + longBody).trimmed());
}

TEST_F(ProposalTest, CreateChoosesTheNamedFolderElseNotes)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    // The returned notes aren't needed. The call leaves a synced note in Work, the folder that the
    // first card names.
    makeNotes({{"Salary", "numbers"}}, kWorkFolder);
    // An existing folder, a folder that doesn't exist, and a note of blanks alone. All three
    // become cards, and the last one is refused when it is applied.
    propose({{"create_note", R"({"title":"Packing","body":"socks","folder":"Work"})"},
             {"create_note", R"({"title":"Loose","body":"no home","folder":"Nowhere"})"},
             {"create_note", R"({"title":"  ","body":"  "})"}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 3);
    apply(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("Created in Work"));
    ASSERT_TRUE(proposal(0).note);
    EXPECT_EQ(proposal(0).note->title, "Packing");
    EXPECT_FALSE(proposal(0).canUndo);
    // The new note is found in the store without another sync, so applying the card has also
    // brought it into the index.
    EXPECT_EQ(store->note(proposal(0).note->id)->folder, "Work");

    // The folder classifier is unreachable: the folder named "Notes".
    apply(1);
    EXPECT_EQ(proposal(1).state, Proposal::State::applied("Created in Notes"));

    apply(2);
    EXPECT_EQ(proposal(2).state, Proposal::State::failed("Write something first."));
}

TEST_F(ProposalTest, CreateWithoutAnyFolderFails)
{
    fake->kept = makeNotes({{"Only", "one"}});
    propose({{"create_note", R"({"title":"New","body":"text"})"}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 1);
    // Everything vanishes from the store before the card is applied.
    QFile::remove(tmp.file("host/notes.json"));
    QFile f(tmp.file("host/notes.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"storeId":"TEST","nextId":9,"folders":[],"notes":[]})");
    f.close();
    // Brings the emptied host into the index. Without it the store would still know the old note
    // and its folder.
    test::await(store->sync(true));
    ASSERT_TRUE(store->notes().isEmpty());
    apply(0);
    EXPECT_EQ(proposal(0).state, Proposal::State::failed("No folder to put the note in. Sync first."));
}

TEST_F(ProposalTest, RemindersGoToTheListNamedIgnoringCase)
{
    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    // The first list differs from "Errands" in case alone. The second doesn't exist, and its
    // reminder is still added, to some other list.
    propose({{"create_reminder", R"({"title":"Buy sunscreen","due":"2026-05-01","list":"errands","notes":"SPF 50"})"},
             {"create_reminder", R"({"title":"Call hotel","list":"No such list"})"}});
    ASSERT_EQ(chat->turns()[1].proposals.size(), 2);
    apply(0);
    apply(1);
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("Added to Reminders"));
    EXPECT_EQ(proposal(1).state, Proposal::State::applied("Added to Reminders"));
    EXPECT_FALSE(proposal(0).canUndo);
    // The card can report success before the reminder appears in items(), so the loop below has to
    // wait for it.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const RItem& r : reminders.items())
            if (r.title == "Call hotel")
                return true;
        return false;
    }));
    for (const RItem& r : reminders.items()) {
        if (r.title == "Buy sunscreen") {
            EXPECT_EQ(reminders.list(r.listID)->name, "Errands");
            // A due date without a time becomes the start of that day in local time, which the
            // fixture sets to UTC.
            EXPECT_EQ(r.due, QDate(2026, 5, 1).startOfDay());
            EXPECT_EQ(r.notes, "") << "the model's notes stay on the card";
        }
        if (r.title == "Call hotel") {
            EXPECT_NE(reminders.list(r.listID)->name, "No such list");
        }
    }
}

TEST_F(ProposalTest, ReminderWithoutAccessAsksThenFails)
{
    QFile file(tmp.file("not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A reminders folder whose path is an ordinary file can't be opened as a folder, which gives a
    // store without access on every system.
    ReminderFolder folder(tmp.file("not-a-folder"));
    ScopedShared<ReminderFolder> folderGuard(folder);
    RemindersStore denied(RemindersStore::Source::folder);
    ASSERT_NE(denied.access(), RemindersStore::Access::granted);
    ScopedShared<RemindersStore> guard(denied);

    fake->kept = makeNotes({{"Trip", "Lisbon in May"}});
    propose({{"create_reminder", R"({"title":"Buy sunscreen"})"}});
    int asks = 0;
    // Takes the place of the real request for access and answers no. The counter shows that the
    // user is asked once and that a refusal isn't followed by a second request.
    chat->setAskRemindersAccess([&asks]() -> QCoro::Task<bool> {
        ++asks;
        co_return false;
    });
    apply(0);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(proposal(0).state, Proposal::State::failed("Reminders access is off. Allow it in the Reminders tab."));
}

TEST_F(ProposalTest, UndoWithoutAnIndexFailsTheCard)
{
    fake->kept = makeNotes({{"Log", "day one"}});
    propose({{"append_to_note", R"({"note":1,"text":"day two"})"}});
    apply(0);
    ASSERT_TRUE(proposal(0).canUndo);

    QFile blocker(tmp.file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Store noIndex(tmp.file("blocker/index"));
    ASSERT_FALSE(noIndex.db());
    // The card was applied through the working store, and the undo gets one that has no index to
    // take the earlier version from.
    test::await(chat->undo(chat->turns()[1].id, proposal(0).id, noIndex));
    EXPECT_EQ(proposal(0).state.value, Proposal::State::Case::failed);
    EXPECT_NE(proposal(0).state.message, "Restored the previous version");
    // The failed undo leaves the card open to another try, and the text in the host is as it was.
    EXPECT_TRUE(proposal(0).canUndo);
    EXPECT_TRUE(hostText(fake->kept[0].id).contains("day two")) << "nothing was restored";
}

TEST_F(ProposalTest, ASecondUndoClickWhileOneRunsIsIgnored)
{
    fake->kept = makeNotes({{"Log", "day one"}});
    propose(
        {{"append_to_note", R"({"note":1,"text":"day two"})"}, {"append_to_note", R"({"note":1,"text":"day three"})"}});
    // The order gives the note two earlier versions: one without either line and one with "day
    // two". An undo that ran twice would go back to the first.
    apply(0);
    apply(1);
    ASSERT_TRUE(hostText(fake->kept[0].id).contains("day three"));

    // Two clicks before the first undo is done: only one version goes back,
    // with one write to the notes host.
    const QString log = tmp.file("host.log");
    // Set after the two cards were applied, so their writes aren't in the log that is counted
    // below.
    qputenv("KESTRIN_NOTES_HOST_LOG", log.toUtf8());
    // A QCoro task starts when it is called and runs to its first suspension. The undo is
    // therefore marked as running before the second click, without the event loop having turned.
    QCoro::Task<> first = chat->undo(chat->turns()[1].id, proposal(1).id, *store);
    EXPECT_TRUE(chat->undoRunning(proposal(1).id));
    QCoro::Task<> second = chat->undo(chat->turns()[1].id, proposal(1).id, *store);
    // The second task is awaited first. It has nothing to do and must not wait for the other or
    // clear its mark.
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_FALSE(chat->undoRunning(proposal(1).id));
    EXPECT_EQ(proposal(1).state, Proposal::State::applied("Restored the previous version"));
    const QString now = hostText(fake->kept[0].id);
    EXPECT_TRUE(now.contains("day two")) << now.toStdString();
    EXPECT_FALSE(now.contains("day three")) << now.toStdString();
    qunsetenv("KESTRIN_NOTES_HOST_LOG");
    QFile lines(log);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    // Keeps the lines that mark the start of a host operation, then those ending in "set". One of
    // them means one write, even though undo was called twice.
    const QStringList starts = QString::fromUtf8(lines.readAll()).split('\n').filter(" start ");
    EXPECT_EQ(starts.filter(QRegularExpression(" set$")).size(), 1) << starts.join(" | ").toStdString();
}

TEST_F(ProposalTest, ResetWhileACardWorksDropsItsResult)
{
    fake->kept = makeNotes({{"Log", "day one"}});
    propose({{"append_to_note", R"({"note":1,"text":"day two"})"}});
    // The task is kept instead of awaited, so the card is caught in its working state with the
    // write still under way.
    QCoro::Task<> applying = chat->apply(chat->turns()[1].id, proposal(0).id, *store);
    EXPECT_EQ(proposal(0).state, Proposal::State::working());
    chat->reset();
    // The write can't be called back by a reset. It runs to its end and then finds no card to
    // report to. From here on proposal(0) must not be used, since the turn it reads is gone.
    test::await(std::move(applying));
    EXPECT_TRUE(chat->turns().isEmpty());
    EXPECT_TRUE(hostText(fake->kept[0].id).contains("day two")) << "the write itself finishes";
}

// The links card's count and the outcome agree: an address that was already
// a link is counted as such, not left out of the second number.
TEST_F(ProposalTest, ALinksCardsOutcomeCountsTheLinksItFound)
{
    fake->kept = makeNotes({{"Links", "see example.com and https://kestrin.example/page"}});
    // Written straight to the host, so that one address is plain text and the other is a link
    // already.
    test::await(NotesBridge::set(fake->kept[0],
                                 "<div>Links</div><div>see example.com and <a "
                                 "href=\"https://kestrin.example/page\">https://kestrin.example/page</a></div>"));
    const ChatTurn& turn = propose({{"make_links_clickable", R"({"note":1})"}});
    ASSERT_EQ(turn.proposals.size(), 1);
    apply(0);
    // Two addresses were found: example.com is new, and the other is counted as already linked.
    EXPECT_EQ(proposal(0).state, Proposal::State::applied("1 link made clickable; 1 was already a link"));
}

// "Review it below" goes once nothing is below: the last card dismissed
// turns the reply into a line that says nothing changed.
TEST_F(ProposalTest, DismissingEveryCardLeavesNoStaleReply)
{
    fake->kept = makeNotes({{"Plan", "step one"}, {"Log", "day one"}});
    const ChatTurn& turn = propose({{"update_note", R"({"note":1,"new_text":"Plan\nstep two"})"},
                                    {"append_to_note", R"({"note":2,"text":"day two"})"}});
    ASSERT_EQ(turn.proposals.size(), 2);
    ASSERT_EQ(turn.text, kPrepared);
    // Dismissing must not write to the host, so the text is read now and compared at the end.
    const QString before = hostText(fake->kept[0].id);
    chat->dismiss(turn.id, proposal(0).id);
    EXPECT_EQ(chat->turns()[1].text, kPrepared) << "a card is still below";
    // With no card left, the prepared line is replaced. The reply had no words of the model's own
    // that could be lost by this.
    chat->dismiss(turn.id, proposal(1).id);
    EXPECT_EQ(chat->turns()[1].text, "Dismissed. Nothing in your notes was changed.");
    EXPECT_EQ(hostText(fake->kept[0].id), before);
}

} // namespace
} // namespace kestrin
