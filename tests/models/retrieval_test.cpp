// The retrieval pipeline: its steps on their own, whole runs against the mock
// model service (over the demo library in a real index, and over a scripted
// candidate pool), the keep rule, the progress messages and every fallback.
#include "BuildPaths.h"

#include "text/Dates.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/index/NotesDB.h"
#include "models/Retriever.h"
#include "models/retrieval_support.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <limits>
#include <mutex>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::MockModelServer;
namespace Mock = kestrin::test::Mock;

namespace {

// Follows a question through the retrieval: planner and folder question first, then the candidate
// pool, then the judgement, and last the ranking and the keep rule. The step tests call single
// functions with literal input. The whole runs use a mock server whose replies decide which path
// is taken, and a pool that is either a real index or a fixed list. Progress messages, recorded
// requests and the thread that read the clock are then checked along with the result. Fixtures
// share state with their callbacks through shared pointers, because parts of a run happen on other
// threads.
const auto* const isolated = ::testing::AddGlobalTestEnvironment(new kestrin::test::IsolatedUserFolders);

// The id equals the name, so folder lists can be compared as plain names.
FolderInfo folder(const QString& name)
{
    FolderInfo f;
    f.id = name;
    f.name = name;
    return f;
}

Zid::FolderScore scored(const QString& name, double p) { return {folder(name), p}; }

// The score falls slightly as the relevance rises: 0.9 gives 0.91 and 0.1 gives 0.99. A rule that
// filtered on the score by mistake would let every entry through and fail the keep test.
Ranked ranked(const QString& id, double relevance)
{
    Note n;
    n.id = id;
    return Ranked{n, 1.0 - relevance / 10.0, relevance};
}

QStringList ids(const QList<Ranked>& list)
{
    QStringList out;
    for (const Ranked& r : list)
        out.append(r.note.id);
    return out;
}

// The clock of a run: a fixed moment, and the thread that ranked (the ranking
// reads the clock once).
struct RecordingClock {
    // Shared with the closures that clock() hands out, so a read on a worker thread is visible
    // here afterwards. It is atomic because one thread writes it and another reads it.
    std::shared_ptr<std::atomic<QThread*>> readOn = std::make_shared<std::atomic<QThread*>>(nullptr);

    Retriever::Clock clock() const
    {
        // The capture copies the pointer, not this object, so the closure stays valid even if the
        // RecordingClock is gone.
        return [readOn = readOn] {
            readOn->store(QThread::currentThread());
            return QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
        };
    }
    // Null until the clock has been read. Tests must check for that first, since a null pointer
    // also differs from the current thread and would pass the comparison.
    QThread* rankedOn() const { return readOn->load(); }
};

// The progress of a run as "status: ..." and "done: ..." lines.
struct RunRecord {
    Retrieval result;
    QStringList messages;
    QThread* rankedOn = nullptr;
};

// The arguments are taken by value because the coroutine can outlive the call that started it, and
// references to the caller's temporaries would then dangle.
QCoro::Task<RunRecord> runTask(QString question, QStringList previous, QList<Note> notes, Retriever::Pool pool)
{
    // The progress callback holds its own share of the record, so it can still append safely
    // wherever the coroutine is suspended.
    auto run = std::make_shared<RunRecord>();
    Retriever::Progress progress = [run](const RetrievalProgress& p) {
        run->messages.append((p.kind == RetrievalProgress::Kind::Status ? "status: " : "done: ") + p.text);
    };
    const RecordingClock clock;
    run->result = co_await Retriever::retrieve(question, previous, notes, std::move(pool), progress, {}, clock.clock());
    // Read after the await, because the ranking has not touched the clock before then.
    run->rankedOn = clock.rankedOn();
    co_return *run;
}

// Blocks a plain test body until the run ends; waitFor keeps an event loop turning meanwhile, so
// network replies still arrive.
RunRecord retrieve(const QString& question, const QStringList& previous, const QList<Note>& notes, Retriever::Pool pool)
{
    return QCoro::waitFor(runTask(question, previous, notes, std::move(pool)));
}

// A candidate pool from a fixed list, recording what it was asked.
struct ScriptedPool {
    struct Call {
        QString query;
        QStringList terms;
        QStringList folders;
        int limit = 0;
    };
    // The call list and its lock are shared with the closures, so a test can read the calls here
    // after the run.
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    QList<Retriever::PoolEntry> entries;

    Retriever::Pool pool() const
    {
        // The entries are copied when pool() is called. Fill them in before that, as later changes
        // do not reach the closure.
        return [calls = calls, lock = lock, entries = entries](const QString& query, const QStringList& terms,
                                                               const QStringList& folders, int limit) {
            // The pool may be asked on a worker thread, so appending to the shared list is
            // guarded.
            QMutexLocker hold(lock.get());
            calls->append({query, terms, folders, limit});
            // Query, terms, folders and limit are recorded but do not filter anything: the whole
            // list comes back each time.
            return entries;
        };
    }
};

// `count` notes "n0", "n1"... in folder "F", edited long ago, and a pool of
// them with local scores falling from `top`.
QList<Note> someNotes(int count, const QString& folderName = QStringLiteral("F"))
{
    QList<Note> notes;
    for (int i = 0; i < count; ++i) {
        Note n;
        n.id = QStringLiteral("n%1").arg(i);
        n.title = QStringLiteral("Note %1").arg(i);
        n.body = QStringLiteral("Body of note %1").arg(i);
        n.folder = folderName;
        n.folderId = folderName;
        // The age is the same for all of them and about eleven half-lives before the fixed clock,
        // so recency adds almost nothing and cannot change their order.
        n.modified = QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
        notes.append(n);
    }
    return notes;
}

// Local scores fall with the position, which gives notes with equal judgements a definite order.
// The floor of 0.01 keeps a long list from reaching zero or below.
QList<Retriever::PoolEntry> poolOf(const QList<Note>& notes, double top, double step = 0.01)
{
    QList<Retriever::PoolEntry> out;
    for (qsizetype i = 0; i < notes.size(); ++i)
        out.append({notes[i].id, std::max(0.01, top - step * double(i))});
    return out;
}

// The plan travels as text inside a chat message, because the planner parses its JSON out of the
// message's content.
QJsonObject planReply(const QJsonObject& plan)
{
    return Mock::content(QString::fromUtf8(QJsonDocument(plan).toJson()));
}

// A Zid reply that gives `noul` to every question and `answers` by key.
QJsonObject zidAll(double noul, const QJsonObject& answers = {}) { return Mock::zid(answers, Mock::noul(noul)); }

// The base class saves a model key for each test. Without a key the planner sends no request, and
// the scripted replies would never be used.
class RetrievalRun : public test::WithModelKey {};

} // namespace

// --- The steps on their own ---------------------------------------------------

TEST(RetrievalSteps, SearchText)
{
    const QStringList previous{"Older question?", "When is the dentist appointment?"};
    struct Case {
        const char* question;
        QStringList previous;
        const char* expected;
    };
    // A question of up to five words is taken as a follow-up and gets the latest earlier question
    // in front. Words are what stands between spaces: repeated spaces add none, and seven words
    // joined by tabs count as one. The original spacing is kept, and an empty question leaves a
    // trailing space.
    const QList<Case> cases{
        {"what about March?", previous, "When is the dentist appointment? what about March?"},
        {"one two three four five", previous, "When is the dentist appointment? one two three four five"},
        {"one two three four five six", previous, "one two three four five six"},
        {"one  two   three four five", previous, "When is the dentist appointment? one  two   three four five"},
        {"one\ttwo\tthree\tfour\tfive\tsix\tseven", previous,
         "When is the dentist appointment? one\ttwo\tthree\tfour\tfive\tsix\tseven"},
        {"what about March?", {}, "what about March?"},
        {"", previous, "When is the dentist appointment? "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(Retriever::searchText(QString::fromUtf8(c.question), c.previous), QString::fromUtf8(c.expected));
    }
}

TEST(RetrievalSteps, LookIn)
{
    const Plan workIdeas{"r", {}, {"Work", "Ideas"}, false, "list"};
    const Plan three{"r", {}, {"Work", "Ideas", "Travel"}, false, "list"};
    // Comparisons with this value are false, so a test written as "at least 0.6" rejects it, while
    // one written as "not below 0.6" would let it in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::optional<Plan> plan;
        QList<Zid::FolderScore> zid;
        QStringList expected;
    };
    // The plan's folders come first, then those among the first three Zid entries that reach 0.6,
    // without repeats and up to four in total. In "a low first entry" the 0.2 uses one of the
    // three places, so "D" is not considered despite its 0.9. In "plan then Zid" the "Work" entry
    // is already present and adds nothing.
    const QList<Case> cases{
        {"plan then Zid",
         workIdeas,
         {scored("Travel", 0.9), scored("Work", 0.8), scored("Home", 0.7)},
         {"Work", "Ideas", "Travel", "Home"}},
        {"full at four", three, {scored("Home", 0.95), scored("Garden", 0.9)}, {"Work", "Ideas", "Travel", "Home"}},
        {"only the first three entries",
         std::nullopt,
         {scored("A", 0.9), scored("B", 0.8), scored("C", 0.7), scored("D", 0.65)},
         {"A", "B", "C"}},
        {"0.6 qualifies, 0.59 does not", std::nullopt, {scored("A", 0.6), scored("B", 0.59)}, {"A"}},
        {"a low first entry still uses a place",
         std::nullopt,
         {scored("A", 0.2), scored("B", 0.9), scored("C", 0.9), scored("D", 0.9)},
         {"B", "C"}},
        {"not a number never qualifies", std::nullopt, {scored("A", nan), scored("B", 0.7)}, {"B"}},
        {"exact names", workIdeas, {scored("work", 0.9)}, {"Work", "Ideas", "work"}},
        {"nothing", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Retriever::lookIn(c.plan, c.zid), c.expected);
    }
}

TEST(RetrievalSteps, PlanMessage)
{
    // Five terms, of which four are shown. The plan's own folder list is empty here, so the names
    // in the message must come from the second argument.
    const Plan plan{"r", {"pricing", "price", "subscription", "precio", "pris"}, {}, false, "lookup"};
    EXPECT_EQ(Retriever::planMessage(plan, {"Work", "Ideas"}),
              QStringLiteral("Looking in Work, Ideas · searching pricing, price, subscription, precio…"));
    // Without folders the whole first part goes, separator included. The ellipsis stays even when
    // no term was left out.
    EXPECT_EQ(Retriever::planMessage(Plan{"r", {"pricing", "price"}, {}, false, ""}, {}),
              QStringLiteral("searching pricing, price…"));
    EXPECT_EQ(Retriever::planMessage(Plan{"r", {}, {}, false, ""}, {}), QStringLiteral("searching …"));
}

TEST(RetrievalSteps, KeepRule)
{
    // Builds entries in the given order with ids r0, r1 and so on, so an expected id names its
    // position. A relevance of 0.3 passes and 0.29 does not.
    const auto list = [](const QList<double>& relevances) {
        QList<Ranked> out;
        for (qsizetype i = 0; i < relevances.size(); ++i)
            out.append(ranked(QStringLiteral("r%1").arg(i), relevances[i]));
        return out;
    };
    // Seven of ten pass: those seven, in ranked order.
    EXPECT_EQ(ids(Retriever::keep(list({0.9, 0.1, 0.8, 0.3, 0.7, 0.29, 0.6, 0.5, 0.2, 0.4}), true)),
              (QStringList{"r0", "r2", "r3", "r4", "r6", "r7", "r9"}));
    // Five pass: the first eight instead, whatever their relevance.
    EXPECT_EQ(ids(Retriever::keep(list({0.9, 0.1, 0.8, 0.3, 0.7, 0.29, 0.6, 0.2, 0.2, 0.2}), true)),
              (QStringList{"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"}));
    // Three, none passing: all three.
    EXPECT_EQ(ids(Retriever::keep(list({0.1, 0.2, 0.0}), false)), (QStringList{"r0", "r1", "r2"}));
    // The fallback to the first eight must also cope with an empty list.
    EXPECT_TRUE(Retriever::keep({}, true).isEmpty());
    // Caps: 40 with a judgement, 20 without.
    const QList<Ranked> fifty = list(QList<double>(50, 0.9));
    // All fifty pass at 0.9, so the cap alone decides the size.
    EXPECT_EQ(Retriever::keep(fifty, true).size(), 40);
    EXPECT_EQ(Retriever::keep(fifty, false).size(), 20);
}

// --- Whole runs ----------------------------------------------------------------

TEST_F(RetrievalRun, DemoLibraryWithScriptedJudge)
{
    // The demo library in a real index (full text only: the run's own query still gets a sentence vector).
    test::TempDir dir;
    NotesDB db(dir.path());
    const QList<RawNote> raw = DemoLibrary::load(dir.file("demo-library.json"),
                                                 QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
    // Stops early if the library did not load, since the later checks would fail in ways that hide
    // the cause.
    ASSERT_GT(raw.size(), 50);
    QList<Note> notes;
    {
        // The lock is held for this block only and is free again before the run is handed the
        // database.
        const std::lock_guard hold(db.lock);
        for (const RawNote& r : raw)
            db.upsert(r, *text::parseISO8601(r.created), *text::parseISO8601(r.modified), QString(), {});
        notes = db.allNotes();
    }
    // Journal is a hidden folder: its notes may enter the pool but never come back.
    QList<Note> visible;
    // The run searches the whole index but gets just these notes from the caller, and this list is
    // what limits the result.
    for (const Note& n : notes) {
        if (n.folder != QLatin1String("Journal"))
            visible.append(n);
    }

    // Listed from the highest judgement to the lowest, which the checks on the first and last
    // title rely on. The lowest, 0.35, is still above the 0.3 line.
    const QList<QPair<QString, double>> judged{
        {"Pricing decision: dropping the monthly plan", 0.95},
        {"Launch pricing and plans", 0.9},
        {"Pricing review with Jonas", 0.85},
        {"Competitor pricing research", 0.7},
        {"Pricing page copy, new version", 0.6},
        {"Churn numbers after the first year", 0.35},
    };
    // The texts to look for are pieces of compact JSON, so they match a folder's own entry and not
    // a mere mention of its name. Meetings at 0.7 clears the 0.6 needed to be looked in; Recipes
    // at 0.59 just misses it.
    QJsonArray rules{QJsonObject{{"about", "\"folder\":\"Meetings\",\"notes\""}, {"answer", Mock::noul(0.7)}},
                     QJsonObject{{"about", "\"folder\":\"Recipes\",\"notes\""}, {"answer", Mock::noul(0.59)}}};
    for (const auto& [title, p] : judged)
        rules.append(QJsonObject{{"about", "\"title\":\"" + title + "\""}, {"answer", Mock::noul(p)}});
    // Everything without a rule is judged 0.05, far below 0.3, so just the six listed titles can
    // pass.
    QJsonObject zid = zidAll(0.05);
    zid.insert("rules", rules);
    // "find" is a command word and "Nowhere" is not a folder. Neither may appear in the plan, the
    // folders or the progress message.
    MockModelServer server(
        {{"chat", planReply({{"rewrite", "decisions about pricing"},
                             {"terms", QJsonArray{"pricing", "price", "find", "monthly plan", "tiers"}},
                             {"folders", QJsonArray{"Larkspur", "Nowhere"}},
                             {"recent", false},
                             {"intent", "lookup"}})},
         {"zid", zid}});
    ASSERT_TRUE(server.isRunning());

    RunRecord run;
    const RecordingClock clock;
    {
        // The callback holds a reference to the local record, which is sound because waitFor
        // returns only after the run has ended.
        QCoro::Task<Retrieval> task = Retriever::retrieve(
            "What did I decide about pricing, and when?", {}, visible, db,
            [&run](const RetrievalProgress& p) {
                run.messages.append((p.kind == RetrievalProgress::Kind::Status ? "status: " : "done: ") + p.text);
            },
            {}, clock.clock());
        run.result = QCoro::waitFor(std::move(task));
    }
    const Retrieval& r = run.result;
    ASSERT_TRUE(r.plan);
    EXPECT_EQ(r.plan->folders, QStringList{"Larkspur"});
    // Larkspur comes from the plan, Meetings from the folder question.
    EXPECT_EQ(r.lookIn, (QStringList{"Larkspur", "Meetings"}));
    EXPECT_TRUE(r.usedZid);
    // The plan's "recent" is false, which stands for 0.15; a plan that says true gives 0.9.
    EXPECT_DOUBLE_EQ(r.recentIntent, 0.15);
    // More candidates than judged titles shows that the keep rule, not a small pool, brought the
    // result down to six.
    EXPECT_GT(r.candidateCount, int(judged.size()));

    // Exactly the six judged 0.3 or more, best score first.
    QStringList titles;
    for (const Ranked& k : r.kept) {
        titles.append(k.note.title);
        EXPECT_NE(k.note.folder, "Journal");
    }
    ASSERT_EQ(r.kept.size(), 6) << titles.join(" | ").toStdString();
    for (qsizetype i = 0; i + 1 < r.kept.size(); ++i)
        EXPECT_GE(r.kept[i].score, r.kept[i + 1].score);
    // Only the two ends are fixed by title. The middle is checked through falling scores, because
    // other signals can outweigh a small difference in judgement.
    EXPECT_EQ(titles.first(), judged.first().first);
    EXPECT_EQ(titles.last(), judged.last().first);
    for (const auto& [title, p] : judged) {
        const qsizetype at = titles.indexOf(title);
        // Guards the index below: a title that was not kept would give -1.
        ASSERT_GE(at, 0) << title.toStdString();
        EXPECT_DOUBLE_EQ(r.kept[at].relevance, p);
    }

    EXPECT_EQ(run.messages, (QStringList{
                                "status: Working out where to look…",
                                "done: Looking in Larkspur, Meetings · searching pricing, price, monthly plan, tiers…",
                                QStringLiteral("done: Found %1 candidate notes").arg(r.candidateCount),
                                "status: Checking relevance with Zid…",
                                "done: 6 relevant",
                            }));
    // The ranking ran on a worker thread, not on the caller's.
    ASSERT_NE(clock.rankedOn(), nullptr);
    EXPECT_NE(clock.rankedOn(), QThread::currentThread());

    // One folder question, one request per 45 candidates, no recency question with a plan.
    int noteItems = 0;
    // Both kinds of request go to the same path and are told apart by "notes" in their state. The
    // judgement asks with the plan's rewrite. The folder question carries the user's own words, as
    // it goes out alongside the planner's request.
    for (const test::RecordedRequest& req : server.requests("/api/v1/systemone")) {
        const QJsonObject state = req.json().value("state").toObject();
        EXPECT_FALSE(req.json().value("questions").toObject().contains("recency"));
        if (state.contains("notes")) {
            EXPECT_EQ(state.value("question").toString(), "decisions about pricing");
            noteItems += int(state.value("notes").toArray().size());
        } else {
            EXPECT_EQ(state.value("question").toString(), "What did I decide about pricing, and when?");
        }
    }
    // Summed over the batches, each candidate is accounted for and none is sent twice.
    EXPECT_EQ(noteItems, r.candidateCount);
    // One folder question plus the batches, rounded up: 45 candidates need (45 + 44) / 45 = 1
    // request and 46 need 2.
    EXPECT_EQ(server.requests("/api/v1/systemone").size(), 1 + (r.candidateCount + 44) / 45);
    EXPECT_EQ(server.requests("/api/v1/chat/completions").size(), 1);
}

TEST_F(RetrievalRun, ModelServiceDownStillRanksLocally)
{
    test::TempDir dir;
    NotesDB db(dir.path());
    QList<Note> notes;
    {
        const QList<RawNote> raw = DemoLibrary::load(dir.file("demo-library.json"),
                                                     QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
        const std::lock_guard hold(db.lock);
        for (const RawNote& r : raw)
            db.upsert(r, *text::parseISO8601(r.created), *text::parseISO8601(r.modified), QString(), {});
        notes = db.allNotes();
    }
    // Listening on port 0 lets the system pick a free port. Once the probe is closed nothing
    // answers there, so requests are refused at once instead of running into a time limit.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
    const QByteArray old = qgetenv("KESTRIN_OPENROUTER_URL");
    qputenv("KESTRIN_OPENROUTER_URL", url);

    QStringList messages;
    const Retrieval r =
        QCoro::waitFor(Retriever::retrieve("sourdough loaf", {}, notes, db, [&messages](const RetrievalProgress& p) {
            messages.append((p.kind == RetrievalProgress::Kind::Status ? "status: " : "done: ") + p.text);
        }));
    // Put back before the first ASSERT that follows, so a failing check cannot leave later tests
    // pointing at the dead address.
    qputenv("KESTRIN_OPENROUTER_URL", old);

    EXPECT_FALSE(r.plan);
    EXPECT_FALSE(r.usedZid);
    EXPECT_TRUE(r.lookIn.isEmpty());
    // With neither a plan nor an answer to the recency question the value is 0.2.
    EXPECT_DOUBLE_EQ(r.recentIntent, 0.2);
    ASSERT_FALSE(r.kept.isEmpty());
    // Without a judgement the cap is 20, not 40.
    EXPECT_LE(r.kept.size(), 20);
    EXPECT_TRUE(r.kept.first().note.title.contains("sourdough", Qt::CaseInsensitive))
        << r.kept.first().note.title.toStdString();
    for (qsizetype i = 0; i + 1 < r.kept.size(); ++i)
        EXPECT_GE(r.kept[i].score, r.kept[i + 1].score);
    // Without a judgement a relevance is half a local score.
    for (const Ranked& k : r.kept)
        EXPECT_LE(k.relevance, 0.5);
    // No "Looking in" line appears, since that message describes a plan and there is none.
    EXPECT_EQ(messages, (QStringList{"status: Working out where to look…",
                                     QStringLiteral("done: Found %1 candidate notes").arg(r.candidateCount),
                                     "status: Checking relevance with Zid…", "done: Ranked locally"}));
}

TEST_F(RetrievalRun, FollowUpWithoutAPlanSearchesWithThePreviousQuestion)
{
    const QList<Note> notes = someNotes(10);
    ScriptedPool pool;
    pool.entries = poolOf(notes, 0.8);
    // The failed chat reply removes the plan, which is what makes the run ask the recency
    // question; its "recent" share of 0.8 becomes the recent intent.
    MockModelServer server({{"chat", Mock::status(500)},
                            {"zid", zidAll(0.9, {{"recency", Mock::choice({{"recent", 0.8}, {"any", 0.2}})}})}});
    const RunRecord run =
        retrieve("what about March?", {"Oldest?", "When is the dentist appointment?"}, notes, pool.pool());
    // Three words are few enough for a follow-up, so the latest earlier question is put in front.
    // "Oldest?" plays no part in the search.
    const QString search = QStringLiteral("When is the dentist appointment? what about March?");

    EXPECT_FALSE(run.result.plan);
    ASSERT_EQ(pool.calls->size(), 1);
    EXPECT_EQ(pool.calls->at(0).query, search);
    // Search terms come from the plan alone. Without one the pool is asked with the search text
    // and the folder Zid chose.
    EXPECT_TRUE(pool.calls->at(0).terms.isEmpty());
    EXPECT_EQ(pool.calls->at(0).folders, QStringList{"F"});
    EXPECT_EQ(pool.calls->at(0).limit, 300);
    EXPECT_EQ(run.result.lookIn, QStringList{"F"});
    EXPECT_DOUBLE_EQ(run.result.recentIntent, 0.8);

    // The planner gets the question alone; the judge and the recency question get the search text.
    const QString prompt = server.requests("/api/v1/chat/completions")
                               .at(0)
                               .json()
                               .value("messages")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("content")
                               .toString();
    EXPECT_TRUE(prompt.contains(
        "\nPrevious questions: Oldest? | When is the dentist appointment?\nQuestion: what about March?\n"));
    for (const test::RecordedRequest& req : server.requests("/api/v1/systemone")) {
        // The recency question sends its state as a bare string, the others as an object with a
        // "question" field.
        const QJsonValue state = req.json().value("state");
        EXPECT_EQ(state.isString() ? state.toString() : state.toObject().value("question").toString(), search);
    }
    // The folder question, one batch for the ten candidates, and the recency question.
    EXPECT_EQ(server.requests("/api/v1/systemone").size(), 3);
    EXPECT_EQ(run.messages,
              (QStringList{"status: Working out where to look…", "done: Found 10 candidate notes",
                           "status: Checking relevance with Zid…", "done: 10 relevant · favouring recent"}));
}

TEST_F(RetrievalRun, PoolEntriesOutsideTheCallersNotesAreDropped)
{
    const QList<Note> notes = someNotes(6);
    ScriptedPool pool;
    // Nine entries, three of them with ids the caller did not pass in. Those must be gone before
    // candidates are counted, which leaves six.
    pool.entries = {{"hidden-1", 0.95}, {"n0", 0.9}, {"n1", 0.8}, {"hidden-2", 0.7}, {"n2", 0.6},
                    {"n3", 0.5},        {"n4", 0.4}, {"n5", 0.3}, {"hidden-3", 0.2}};
    // The first of two notes with one id is the one used.
    QList<Note> withRepeat = notes;
    // The copy shares the id "n0" and stands last, so a lookup table that let later entries
    // overwrite earlier ones would return "Twin".
    Note twin = notes[0];
    twin.title = QStringLiteral("Twin");
    withRepeat.append(twin);
    // The plan has terms only. Its missing "recent" counts as false, hence the 0.15 below.
    MockModelServer server({{"chat", planReply({{"terms", QJsonArray{"x"}}})}, {"zid", zidAll(0.9)}});
    const RunRecord run = retrieve("Which notes?", {}, withRepeat, pool.pool());
    EXPECT_EQ(run.result.candidateCount, 6);
    ASSERT_EQ(run.result.kept.size(), 6);
    for (const Ranked& k : run.result.kept)
        EXPECT_NE(k.note.title, "Twin");
    EXPECT_TRUE(run.result.usedZid);
    EXPECT_DOUBLE_EQ(run.result.recentIntent, 0.15);
    // Skips the two planning messages, which are not the subject here.
    EXPECT_EQ(run.messages.mid(2), (QStringList{"done: Found 6 candidate notes", "status: Checking relevance with Zid…",
                                                "done: 6 relevant"}));
}

TEST_F(RetrievalRun, NoNotesAtAll)
{
    ScriptedPool pool;
    MockModelServer server(
        {{"chat", planReply({{"rewrite", "anything"}, {"terms", QJsonArray{}}})}, {"zid", zidAll(0.9)}});
    const RunRecord run = retrieve("Anything?", {}, {}, pool.pool());
    EXPECT_TRUE(run.result.plan);
    EXPECT_EQ(run.result.candidateCount, 0);
    EXPECT_TRUE(run.result.kept.isEmpty());
    EXPECT_FALSE(run.result.usedZid);
    // The run ends on the status line: with no candidates there is neither a count of relevant
    // notes nor "Ranked locally".
    EXPECT_EQ(run.messages, (QStringList{"status: Working out where to look…", "done: searching …",
                                         "done: Found 0 candidate notes", "status: Checking relevance with Zid…"}));
    // No folders and no candidates: the judge is never asked.
    EXPECT_TRUE(server.requests("/api/v1/systemone").isEmpty());
}

TEST_F(RetrievalRun, FiftyJudgedCandidatesKeepForty)
{
    const QList<Note> notes = someNotes(50);
    ScriptedPool pool;
    // Local scores run from 0.9 down to 0.41, and with equal judgements they settle the order.
    pool.entries = poolOf(notes, 0.9);
    MockModelServer server(
        {{"chat", planReply({{"recent", true}, {"terms", QJsonArray{"a", "b"}}})}, {"zid", zidAll(0.9)}});
    const RunRecord run = retrieve("What is new in F?", {}, notes, pool.pool());
    // All fifty are judged 0.9 and pass, so the cap of 40 for a judged run does the cutting.
    EXPECT_EQ(run.result.kept.size(), 40);
    EXPECT_DOUBLE_EQ(run.result.recentIntent, 0.9);
    EXPECT_EQ(run.messages.last(), "done: 40 relevant · favouring recent");
    // One folder question, then fifty candidates in batches of 45 and 5.
    EXPECT_EQ(server.requests("/api/v1/systemone").size(), 1 + 2);
    // Equal judgements: the pool's order decides through the local score.
    EXPECT_EQ(run.result.kept.first().note.id, "n0");
}

TEST_F(RetrievalRun, FailedJudgementRanksLocally)
{
    const QList<Note> notes = someNotes(50);
    ScriptedPool pool;
    pool.entries = poolOf(notes, 0.9); // n0..n30 have a local score of 0.6 or more
    MockModelServer server(
        {{"chat", planReply({{"folders", QJsonArray{"F"}}, {"terms", QJsonArray{"x"}}})}, {"zid", Mock::status(500)}});
    const RunRecord run = retrieve("Where is it?", {}, notes, pool.pool());
    EXPECT_FALSE(run.result.usedZid);
    // The folder question fails as well, so "F" can only come from the plan.
    EXPECT_EQ(run.result.lookIn, QStringList{"F"});
    // Relevance is half the local score, so a local 0.6 just reaches the 0.3 line. About thirty
    // notes pass, and the unjudged cap cuts them to 20.
    ASSERT_EQ(run.result.kept.size(), 20);
    EXPECT_DOUBLE_EQ(run.result.kept.first().relevance, 0.45);
    EXPECT_EQ(run.messages, (QStringList{"status: Working out where to look…", "done: Looking in F · searching x…",
                                         "done: Found 50 candidate notes", "status: Checking relevance with Zid…",
                                         "done: Ranked locally"}));

    // Too few above the line: the first eight, still "Ranked locally".
    ScriptedPool weak;
    // The best relevance is now 0.5 / 2 = 0.25, so no note reaches 0.3.
    weak.entries = poolOf(notes, 0.5);
    const RunRecord low = retrieve("Where is it?", {}, notes, weak.pool());
    EXPECT_EQ(low.result.kept.size(), 8);
    EXPECT_EQ(low.messages.last(), "done: Ranked locally");
}

TEST_F(RetrievalRun, PlanningAndJudgingRequestsRunTogether)
{
    const QList<Note> notes = someNotes(3);
    ScriptedPool pool;
    pool.entries = poolOf(notes, 0.8);
    // Each pair is answered only once both of its requests are out; asked one
    // after the other, the first would wait for its model's time limit (25 s
    // and more), far beyond the loose waits below.
    const QJsonObject judge = zidAll(0.9, {{"recency", Mock::choice({{"recent", 0.1}, {"any", 0.9}})}});
    // The numbers count requests to the server as a whole. The planner and the folder question are
    // released at two; the judgement and the recency question, both served by the second Zid
    // reply, are released at four.
    MockModelServer server({{"chat", Mock::heldUntil(Mock::status(500), 2)},
                            {"zid", QJsonArray{Mock::heldUntil(judge, 2), Mock::heldUntil(judge, 4)}}});
    // The coroutine starts running when it is called, so the first requests go out before anything
    // waits on the task.
    QCoro::Task<RunRecord> task = runTask("Where are the keys?", {}, notes, pool.pool());
    // The planner and the folder question are both out before either is answered...
    EXPECT_TRUE(server.waitForRequests(2, 15000));
    // ...and so are the judgement and the recency question, once the plan has failed.
    EXPECT_TRUE(server.waitForRequests(4, 15000));
    const RunRecord run = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(run.result.usedZid);
    EXPECT_DOUBLE_EQ(run.result.recentIntent, 0.1);
    // Three passing notes are too few for the normal rule, but the first eight of three are the
    // same three.
    EXPECT_EQ(run.messages.last(), "done: 3 relevant");
}

TEST_F(RetrievalRun, TheWorkRunsOffTheCallersThread)
{
    // Many notes: folder listing, the candidates and the ranking are real work.
    const QList<Note> notes = someNotes(300);
    ScriptedPool pool;
    // The smaller step keeps the scores of 300 notes distinct, from 0.9 down to 0.302, and clear
    // of the floor.
    pool.entries = poolOf(notes, 0.9, 0.002);
    MockModelServer server({{"chat", Mock::status(500)}, {"zid", zidAll(0.9)}});
    const RunRecord run = retrieve("Where are the keys?", {}, notes, pool.pool());
    EXPECT_EQ(run.result.candidateCount, 300);
    EXPECT_EQ(run.result.kept.size(), 40);
    ASSERT_NE(run.rankedOn, nullptr);
    EXPECT_NE(run.rankedOn, QThread::currentThread());
    // Checked apart from the calling thread, so that handing the work to the application's own
    // thread would not pass either.
    EXPECT_NE(run.rankedOn, qApp->thread());
}

TEST_F(RetrievalRun, RecentIntentOfExactlyPointSixDoesNotFavourRecent)
{
    const QList<Note> notes = someNotes(3);
    ScriptedPool pool;
    pool.entries = poolOf(notes, 0.8);
    // The message needs more than 0.6, not 0.6 itself, unlike the folder choice, where 0.6 is
    // enough.
    MockModelServer server({{"chat", Mock::status(500)},
                            {"zid", zidAll(0.9, {{"recency", Mock::choice({{"recent", 0.6}, {"any", 0.4}})}})}});
    const RunRecord run = retrieve("Anything new about the roof?", {}, notes, pool.pool());
    EXPECT_DOUBLE_EQ(run.result.recentIntent, 0.6);
    EXPECT_EQ(run.messages.last(), "done: 3 relevant");
}
