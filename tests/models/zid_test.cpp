// The Zid judge against the mock model service over loopback HTTP: the
// request, its three attempts and waits, the reading of replies, and the five
// questions with their batching, excerpts and fallbacks.
#include "privacy/SecretVault.h"
#include "models/Zid.h"
#include "models/retrieval_support.h"
#include "support/MockModelServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace std::chrono_literals;
using kestrin::test::MockModelServer;
namespace Mock = kestrin::test::Mock;
using test::describe;
using test::finish;

namespace {

// The variable exists only so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the environment and deletes it, so nothing here
// may free it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new kestrin::test::IsolatedUserFolders);

// The tests that check the authorization header expect test::retrievalTestKey to be the key in use
// when they start; a test that saves another key changes what its own requests carry.
class ZidTest : public test::WithModelKey {};

// The name "recency" is also the key under which most replies put their answer. Zid::ask does not
// match the two, though: several tests reply under other names and still get those answers back.
QJsonObject oneQuestion()
{
    return QJsonObject{
        {"recency", Zid::question("choice", "Is it recent?", QJsonObject{{"recent", "Recent"}, {"any", "Any age"}})}};
}

// A wait that only records how long it was asked to take.
struct RecordedWaits {
    // Shared, so that the lambda made by the const options() can append to the same list the test
    // reads later, even after the options object has been copied or destroyed.
    std::shared_ptr<QList<qint64>> waits = std::make_shared<QList<qint64>>();

    Zid::AskOptions options() const
    {
        Zid::AskOptions o;
        auto list = waits;
        // The captures of a coroutine lambda live in the closure, not in the coroutine frame. This
        // body reaches its end without suspending, so it needs the closure no longer than the call
        // itself; a co_await placed before the append would change that.
        o.sleep = [list](std::chrono::milliseconds d, std::stop_token) -> QCoro::Task<void> {
            list->append(d.count());
            co_return;
        };
        return o;
    }
};

Note note(const QString& id, const QString& title, const QString& body = {}, const QString& folder = {})
{
    Note n;
    n.id = id;
    n.title = title;
    n.body = body;
    n.folder = folder;
    // Half an hour before midnight UTC: a date taken in a zone one hour east would come out as 5
    // March, while the tests expect "2025-03-04".
    n.modified = QDateTime(QDate(2025, 3, 4), QTime(23, 30), Qt::UTC);
    return n;
}

FolderInfo folderInfo(const QString& name, int count, const QStringList& samples = {})
{
    FolderInfo f;
    // The id follows from the name, so folders with different names also have different ids.
    f.id = "id-" + name;
    f.name = name;
    f.count = count;
    f.samples = samples;
    return f;
}

// Puts the answers inside the {"answers": ...} envelope of a 200 reply. Tests for replies without
// a proper envelope build them with Mock::json or Mock::raw instead.
QJsonObject zidAnswers(const QJsonObject& answers) { return Mock::json(200, QJsonObject{{"answers", answers}}); }

} // namespace

TEST_F(ZidTest, SendsOneCompactRequestAndReturnsTheAnswers)
{
    MockModelServer server(
        {{"zid", zidAnswers({{"recency", Mock::choice({{"recent", 0.8}, {"any", 0.2}})}, {"extra", QJsonObject{}}})}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    const auto out = finish(Zid::ask(QJsonValue("What is new?"), oneQuestion()));
    ASSERT_FALSE(out.error) << describe(out.error).toStdString();
    // "extra" was never asked for and is an empty object, yet it counts: ask() hands back what the
    // reply holds and leaves it to the individual questions to judge whether an answer is usable.
    ASSERT_EQ(out.value->size(), 2);
    EXPECT_EQ(out.value->value("recency").value("choice").toString(), "recent");

    const QList<test::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const test::RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v1/systemone");
    EXPECT_EQ(r.header("authorization"), "Bearer " + test::retrievalTestKey);
    EXPECT_EQ(r.header("x-title"), "Kestrin");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Indented JSON would have line breaks and a space after each colon. The second check works
    // because no text in oneQuestion() or the state contains a colon followed by a space.
    EXPECT_FALSE(r.body.contains('\n'));
    EXPECT_FALSE(r.body.contains(": "));
    const QJsonObject body = r.json();
    // QJsonObject::keys() is sorted, so this checks which keys were sent and not their order on
    // the wire. A further top-level key would fail it.
    EXPECT_EQ(body.keys(), (QStringList{"model", "questions", "state"}));
    EXPECT_EQ(body.value("model").toString(), "revurero/zid-1.13");
    EXPECT_EQ(body.value("state").toString(), "What is new?");
    EXPECT_EQ(body.value("questions").toObject(), oneQuestion());
}

TEST_F(ZidTest, TooManyRequestsWaitsThenReportsTheLastOtherStatus)
{
    // The replies are used up in order, one per attempt. The 503 sits between two 429s to show
    // that a later 429 does not replace it as the reported error.
    const QJsonArray replies{Mock::status(429), Mock::status(503), Mock::status(429)};
    {
        // 0.4 s after the first 429 and 3.6 s after the last; none after the 503.
        MockModelServer server({{"zid", replies}});
        const RecordedWaits waits;
        const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion(), waits.options()));
        EXPECT_EQ(describe(out.error), "model: Zid 503");
        EXPECT_EQ(server.requests().size(), 3);
        // The wait depends on the number of the attempt, not on how many waits came before:
        // attempt 0 gives 400, attempt 2 gives 3600, and the 1600 of attempt 1 is skipped because
        // that attempt met a 503.
        EXPECT_EQ(*waits.waits, (QList<qint64>{400, 3600}));
    }
    // The one test of the real waits on the monotonic clock: they last at
    // least as long as asked. No upper bound: a loaded machine may take longer.
    MockModelServer server({{"zid", replies}});
    QElapsedTimer clock;
    clock.start();
    const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion()));
    EXPECT_EQ(describe(out.error), "model: Zid 503");
    EXPECT_EQ(server.requests().size(), 3);
    // The two waits add up to 400 + 3600 = 4000 ms; the bound sits 10 ms below that sum.
    EXPECT_GE(clock.elapsed(), 3990);
}

TEST_F(ZidTest, AttemptsWaitsAndErrors)
{
    const QJsonObject answers = zidAnswers({{"recency", Mock::noul(0.4)}});
    struct Case {
        const char* name;
        // Served in order, with the last one repeated for further requests: in "three 429" a
        // single entry has to answer all three attempts.
        QJsonArray replies;
        // Milliseconds in the order they were asked for, including a wait after the last attempt
        // if that one met 429 or 529.
        QList<qint64> waits;
        int requests;
        // Compared as a prefix, since the "json" error may go on with further text.
        QString error;   // "" when it succeeds
        int answerCount; // when it succeeds
    };
    // In these cases 429 and 529 cause a wait, while other error statuses and a body that does not
    // parse are retried at once, even a 401. With nothing but 429s there is no other status to
    // report, hence "Zid failed". A body that parses ends the attempts whatever its shape: an
    // array, a scalar or a missing "answers" is a success with no answers, and an answer that is
    // not an object is dropped, so {"a": object, "b": 0.5} counts 1.
    const QList<Case> cases{
        {"three 429", {Mock::status(429)}, {400, 1600, 3600}, 3, "model: Zid failed", 0},
        {"529 then success", {Mock::status(529), answers}, {400}, 2, "", 1},
        {"500 then success", {Mock::status(500), answers}, {}, 2, "", 1},
        {"refused key", {Mock::status(401)}, {}, 3, "model: Zid 401", 0},
        {"429 then 500 then 429",
         {Mock::status(429), Mock::status(500), Mock::status(429)},
         {400, 3600},
         3,
         "model: Zid 500",
         0},
        {"array body", {Mock::json(200, QJsonArray{})}, {}, 1, "", 0},
        {"scalar body", {Mock::raw(200, "3", "application/json")}, {}, 1, "", 0},
        {"not JSON", {Mock::raw(200, "<html>busy</html>")}, {}, 3, "json", 0},
        {"not JSON once", {Mock::raw(200, "oops"), answers}, {}, 2, "", 1},
        {"an answer that is a number", {zidAnswers({{"a", Mock::noul(0.5)}, {"b", 0.5}})}, {}, 1, "", 0},
        {"empty answers", {zidAnswers({})}, {}, 1, "", 0},
        {"answers not an object", {Mock::json(200, QJsonObject{{"answers", 5}})}, {}, 1, "", 0},
        {"no answers key", {Mock::json(200, QJsonObject{{"result", 1}})}, {}, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that the request count and the position in the replies
        // start from zero.
        MockModelServer server({{"zid", c.replies}});
        ASSERT_TRUE(server.isRunning());
        RecordedWaits waits;
        const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion(), waits.options()));
        EXPECT_EQ(*waits.waits, c.waits);
        EXPECT_EQ(server.requests().size(), c.requests);
        // The error is checked before the value is read, because out.value is meant to be used
        // only when the call succeeded.
        if (c.error.isEmpty()) {
            ASSERT_FALSE(out.error) << describe(out.error).toStdString();
            EXPECT_EQ(out.value->size(), c.answerCount);
        } else {
            EXPECT_TRUE(describe(out.error).startsWith(c.error)) << describe(out.error).toStdString();
        }
    }
}

TEST_F(ZidTest, EmptyKeyStillGoesOut)
{
    // Replaces the fixture's key with an empty one. The point is that ask() still sends the
    // request and does not fail early for want of a key.
    KeyStore::save(QString());
    MockModelServer server({{"zid", zidAnswers({{"recency", Mock::noul(0.3)}})}});
    const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion()));
    ASSERT_FALSE(out.error);
    ASSERT_EQ(server.requests().size(), 1);
    // The server trims the header's trailing space; nothing follows "Bearer".
    EXPECT_EQ(server.requests()[0].header("authorization").trimmed(), "Bearer");
}

TEST_F(ZidTest, BodyPassesThroughTheVaultExceptProtocolKeys)
{
    const QString secret = QStringLiteral("Zq8-correct-horse-battery-9xK");
    // Obtained before the request, so that the sent body can be compared with this exact
    // placeholder.
    const QString placeholder = SecretVault::shared().token(secret);
    MockModelServer server({{"zid", zidAnswers({})}});
    // The secret is planted in the type, the instructions and a criterion, and once more in the
    // state below. That makes four places, of which the type stands for the protocol keys that
    // must go out unchanged.
    QJsonObject questions{{"n0", Zid::question("noul " + secret, "Is " + secret + " here?",
                                               QJsonObject{{"true", "yes " + secret}, {"false", "no"}})}};
    const auto out = finish(Zid::ask(QJsonValue("my code is " + secret), questions));
    ASSERT_FALSE(out.error);
    const QByteArray body = server.requests().at(0).body;
    const QJsonObject sent = server.requests().at(0).json();
    EXPECT_EQ(sent.value("state").toString(), "my code is " + placeholder);
    const QJsonObject q = sent.value("questions").toObject().value("n0").toObject();
    // A protocol value altered by the vault would no longer be the question type the service was
    // asked for, so "type" keeps its text even when it matches a secret.
    EXPECT_EQ(q.value("type").toString(), "noul " + secret);
    EXPECT_EQ(q.value("instructions").toString(), "Is " + placeholder + " here?");
    EXPECT_EQ(q.value("criteria").toObject().value("true").toString(), "yes " + placeholder);
    // Counted in the raw bytes, so a copy left anywhere else in the body is caught too. The one
    // occurrence allowed is the one in "type".
    EXPECT_EQ(body.count(secret.toUtf8()), 1);
}

TEST_F(ZidTest, StopDuringTheWaitEndsAtOnceWithCancellation)
{
    MockModelServer server({{"zid", Mock::status(429)}});
    std::stop_source stop;
    Zid::AskOptions options;
    options.stop = stop.get_token();
    // A real wait far longer than the loose bound below.
    options.sleep = [](std::chrono::milliseconds, std::stop_token token) { return Zid::sleep(10min, token); };
    QElapsedTimer clock;
    clock.start();
    // A QCoro task starts running when it is called, so the request is under way before finish()
    // takes over the task. That lets the test stop it from outside.
    QCoro::Task<Zid::Answers> task = Zid::ask(QJsonValue("q"), oneQuestion(), options);
    ASSERT_TRUE(server.waitForRequests(1));
    // Comes after the server has seen the first request; stopping earlier could end the call
    // before anything was sent, and the request count below would be 0.
    stop.request_stop();
    const auto out = finish(std::move(task));
    EXPECT_LT(clock.elapsed(), 60000);
    // A stop is reported as a transport error with Qt's cancellation code, not as the 429 that led
    // to the wait, so callers can tell it from a refusal by the service.
    EXPECT_EQ(describe(out.error), QStringLiteral("transport: %1").arg(int(QNetworkReply::OperationCanceledError)));
    // After a stop there must be no further attempt, although two of the three were still left.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ZidTest, StopDuringTheRequestAbortsIt)
{
    // The reply would take 120 s, twice the 60 s bound below, so the test can only pass if the
    // stop aborts the running request.
    MockModelServer server({{"zid", Mock::delayed(zidAnswers({}), 120000)}});
    std::stop_source stop;
    Zid::AskOptions options;
    options.stop = stop.get_token();
    QCoro::Task<Zid::Answers> task = Zid::ask(QJsonValue("q"), oneQuestion(), options);
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    // Started after the stop, so it measures the abort alone and not the time the request took to
    // arrive.
    QElapsedTimer clock;
    clock.start();
    const auto out = finish(std::move(task));
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(describe(out.error), QStringLiteral("transport: %1").arg(int(QNetworkReply::OperationCanceledError)));
}

TEST_F(ZidTest, TimeoutsAndRefusedConnections)
{
    {
        MockModelServer server({{"zid", Mock::delayed(zidAnswers({}), 1500)}});
        Zid::AskOptions options;
        // Shorter than the server's 1500 ms delay, so each attempt times out. The limit belongs to
        // the single attempt: a timeout is retried, which is why three requests are expected
        // below.
        options.timeout = 250ms;
        const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion(), options));
        EXPECT_EQ(describe(out.error), QStringLiteral("transport: %1").arg(int(QNetworkReply::TimeoutError)));
        EXPECT_TRUE(server.waitForRequests(3, 5000));
    }
    // Listening on port 0 makes the system pick a free port. Closing the socket again leaves a
    // port number on which nothing listens, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
    const QByteArray old = qgetenv("KESTRIN_OPENROUTER_URL");
    // Must be set before ask() and stay until finish() returns, as the attempts in between have to
    // find this address. The old value is put back afterwards because the environment is shared by
    // the whole process.
    qputenv("KESTRIN_OPENROUTER_URL", url);
    const auto out = finish(Zid::ask(QJsonValue("q"), oneQuestion()));
    qputenv("KESTRIN_OPENROUTER_URL", old);
    EXPECT_EQ(describe(out.error), QStringLiteral("transport: %1").arg(int(QNetworkReply::ConnectionRefusedError)));
}

// --- The questions ----------------------------------------------------------

TEST_F(ZidTest, WantsRecentReadsProbabilitiesThenChoice)
{
    struct Case {
        const char* name;
        QJsonObject reply;
        double expected;
    };
    // The cases go down the order of preference. A numeric probabilities.recent wins, even over a
    // choice of "any". Next, a choice of "recent" gives its confidence, or 0.7 without one. Any
    // other answer gives 0.1, so "any" with confidence 0.99 is still 0.1. With no "recency" answer
    // at all, or a failed call, the result is 0.2.
    const QList<Case> cases{
        {"probability beats choice",
         zidAnswers({{"recency", QJsonObject{{"probabilities", QJsonObject{{"recent", 0.83}, {"any", 0.17}}},
                                             {"choice", "any"},
                                             {"confidence", 0.9}}}}),
         0.83},
        {"choice recent without confidence", zidAnswers({{"recency", QJsonObject{{"choice", "recent"}}}}), 0.7},
        {"choice recent with confidence",
         zidAnswers({{"recency", QJsonObject{{"choice", "recent"}, {"confidence", 0.66}}}}), 0.66},
        {"probabilities with a non-number fall back to the choice",
         zidAnswers({{"recency", QJsonObject{{"probabilities", QJsonObject{{"recent", "high"}}},
                                             {"choice", "recent"},
                                             {"confidence", 0.61}}}}),
         0.61},
        {"choice any", zidAnswers({{"recency", QJsonObject{{"choice", "any"}, {"confidence", 0.99}}}}), 0.1},
        {"empty answer object", zidAnswers({{"recency", QJsonObject{}}}), 0.1},
        {"empty answers", zidAnswers({}), 0.2},
        {"answer under another key", zidAnswers({{"other", QJsonObject{{"choice", "recent"}}}}), 0.2},
        {"refused", Mock::status(403), 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MockModelServer server({{"zid", c.reply}});
        EXPECT_DOUBLE_EQ(QCoro::waitFor(Zid::wantsRecent("What is the latest on the roof?")), c.expected);
        // The first request is enough, even for the refused reply, since the question is the same
        // whatever the outcome.
        const QJsonObject sent = server.requests().at(0).json();
        EXPECT_EQ(sent.value("state").toString(), "What is the latest on the roof?");
        const QJsonObject q = sent.value("questions").toObject().value("recency").toObject();
        EXPECT_EQ(q.value("type").toString(), "choice");
        EXPECT_EQ(q.value("instructions").toString(),
                  "Does the user want the newest or current information (latest, recent, now, status, this week, "
                  "still), or does the age of the information not matter?");
        EXPECT_EQ(
            q.value("criteria").toObject(),
            (QJsonObject{{"recent", "The user wants the latest or current information, or refers to something recent"},
                         {"any", "The age of the information does not matter"}}));
    }
}

TEST_F(ZidTest, RelevantFoldersSendsFolderItemsAndReturnsEveryScoredFolder)
{
    // The position in this list becomes the reference: "Work" is f0 and "Home" is f3. Scores come
    // back under these references and are turned into folders by position.
    const QList<FolderInfo> all{folderInfo("Work", 12), folderInfo("Ideas", 3, {"Pricing", "Tiers"}),
                                folderInfo("Travel", 5, {"Rome"}), folderInfo("Home", 2, {"Roof"})};
    MockModelServer server({{"zid", zidAnswers({{"f0", Mock::noul(0.3)},
                                                {"f1", Mock::noul(0.9)},
                                                {"f2", Mock::noul(0.65)},
                                                {"f3", QJsonObject{{"noul", "x"}}},
                                                {"f9", Mock::noul(1.0)}})}});
    const QList<Zid::FolderScore> scores = QCoro::waitFor(Zid::relevantFolders("pricing ideas", all));
    // Of five answers three remain: f3 has a string where a number is needed, and f9 points past
    // the four folders. There is no lower limit, so 0.3 stays in, and the result is sorted from
    // the highest score down.
    ASSERT_EQ(scores.size(), 3);
    EXPECT_EQ(scores[0], (Zid::FolderScore{all[1], 0.9}));
    EXPECT_EQ(scores[1], (Zid::FolderScore{all[2], 0.65}));
    EXPECT_EQ(scores[2], (Zid::FolderScore{all[0], 0.3}));

    const QJsonObject sent = server.requests().at(0).json();
    const QJsonObject state = sent.value("state").toObject();
    EXPECT_EQ(state.value("question").toString(), "pricing ideas");
    const QJsonArray items = state.value("folders").toArray();
    ASSERT_EQ(items.size(), 4);
    // The note count travels as a string, and a folder without samples still has its "e.g." key,
    // with empty text.
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"ref", "f0"}, {"folder", "Work"}, {"notes", "12"}, {"e.g.", ""}}));
    EXPECT_EQ(items[1].toObject(),
              (QJsonObject{{"ref", "f1"}, {"folder", "Ideas"}, {"notes", "3"}, {"e.g.", "Pricing; Tiers"}}));
    const QJsonObject q = sent.value("questions").toObject().value("f2").toObject();
    EXPECT_EQ(q, Zid::question("noul", "Would folder f2 hold notes that help answer the question?",
                               QJsonObject{{"true", "Likely holds relevant notes"}, {"false", "Unlikely"}}));
}

TEST_F(ZidTest, RelevantFoldersOffersTheFirst250AndFailsQuietly)
{
    QList<FolderInfo> many;
    for (int i = 0; i < 300; ++i)
        many.append(folderInfo(QStringLiteral("F%1").arg(i), 1));
    {
        // Position 249 is the last of the 250 offered. f250 does exist in the list of 300, but it
        // was not offered, so its higher score must be ignored.
        MockModelServer server({{"zid", zidAnswers({{"f249", Mock::noul(0.5)}, {"f250", Mock::noul(0.9)}})}});
        const QList<Zid::FolderScore> scores = QCoro::waitFor(Zid::relevantFolders("q", many));
        ASSERT_EQ(scores.size(), 1);
        EXPECT_EQ(scores[0].folder.name, "F249");
        EXPECT_EQ(server.requests().at(0).json().value("questions").toObject().size(), 250);
    }
    {
        MockModelServer server({{"zid", Mock::status(500)}});
        // A failure gives the same empty list as "no folder fits"; callers cannot tell the two
        // apart from the result.
        EXPECT_TRUE(QCoro::waitFor(Zid::relevantFolders("q", many)).isEmpty());
        EXPECT_EQ(server.requests().size(), 3);
    }
    MockModelServer server({{"zid", zidAnswers({})}});
    // With no folders there is nothing to ask, so no request may go out.
    EXPECT_TRUE(QCoro::waitFor(Zid::relevantFolders("q", {})).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ZidTest, RelevanceBatchesOf45AllAtOnce)
{
    QList<Note> notes;
    // 46 notes are one more than a batch holds, which gives batches of 45 and 1.
    for (int i = 0; i < 46; ++i)
        notes.append(note(QStringLiteral("id-%1").arg(i), QStringLiteral("Title %1").arg(i), "body"));
    // Neither batch is answered before both are out: batches sent one after
    // the other would wait for a reply that never comes, time out and retry.
    MockModelServer server({{"zid", Mock::heldUntil(Mock::zid({}, Mock::noul(0.7)), 2)}});
    const std::optional<Zid::Judgement> judgement = QCoro::waitFor(Zid::relevance("q", notes));
    // Exactly two requests also shows that neither batch timed out and was sent again.
    ASSERT_EQ(server.requests().size(), 2);
    ASSERT_TRUE(judgement);
    EXPECT_EQ(judgement->size(), 46);
    // The last note is alone in the second batch, so its score shows that the results of both
    // batches are merged.
    EXPECT_DOUBLE_EQ(judgement->value("id-45"), 0.7);

    QList<int> sizes;
    QJsonObject single;
    for (const test::RecordedRequest& r : server.requests()) {
        const QJsonArray items = r.json().value("state").toObject().value("notes").toArray();
        sizes.append(int(items.size()));
        if (items.size() == 1)
            single = items[0].toObject();
    }
    // Batches sent together may arrive in either order, so the sizes are sorted before they are
    // compared.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{1, 45}));
    // References start again at n0 in each batch, although this is note 45 of the whole list. An
    // answer therefore has meaning only together with the batch it belongs to.
    EXPECT_EQ(single.value("ref").toString(), "n0");
    EXPECT_EQ(single.value("title").toString(), "Title 45");
}

TEST_F(ZidTest, RelevanceNoteItemAndQuestion)
{
    MockModelServer server(
        {{"zid", zidAnswers({{"n0", Mock::noul(0.25)}, {"n1", QJsonObject{}}, {"n7", Mock::noul(1)}})}});
    const QList<Note> notes{note("a", "Roof quote", "Roofer: Ana\n\n  called\ttoday", "Home"), note("b", "Other")};
    const std::optional<Zid::Judgement> judgement = QCoro::waitFor(Zid::relevance("roof?", notes));
    ASSERT_TRUE(judgement);
    // The result is keyed by note id, not by reference. n1 has an answer without a number and is
    // left out instead of being scored 0; n7 matches no note and is ignored.
    EXPECT_EQ(*judgement, (Zid::Judgement{{"a", 0.25}}));
    const QJsonObject sent = server.requests().at(0).json();
    EXPECT_EQ(sent.value("state").toObject().value("question").toString(), "roof?");
    EXPECT_EQ(sent.value("state").toObject().value("notes").toArray().at(0).toObject(),
              (QJsonObject{{"ref", "n0"},
                           {"title", "Roof quote"},
                           {"folder", "Home"},
                           {"edited", "2025-03-04"},
                           {"text", "Roofer: Ana called today"}}));
    EXPECT_EQ(sent.value("questions").toObject().value("n1").toObject(),
              Zid::question("noul",
                            "Would note n1 help answer or give useful context for the user's question? Be generous: a "
                            "lead, contact, place, name or related detail counts.",
                            QJsonObject{{"true", "The note contains something useful for answering the question"},
                                        {"false", "The note is unrelated to the question"}}));
}

TEST_F(ZidTest, RelevanceFailedBatchesLeaveTheirNotesOut)
{
    QList<Note> notes;
    // 135 notes make exactly three full batches of 45.
    for (int i = 0; i < 135; ++i)
        notes.append(note(QStringLiteral("id-%1").arg(i), "t"));
    {
        // The first two requests to arrive are answered; the third batch meets 500 on every attempt.
        MockModelServer server(
            {{"zid", QJsonArray{Mock::zid({}, Mock::noul(0.6)), Mock::zid({}, Mock::noul(0.6)), Mock::status(500)}}});
        const std::optional<Zid::Judgement> judgement = QCoro::waitFor(Zid::relevance("q", notes));
        ASSERT_TRUE(judgement);
        // Two answered batches of 45 give 90. Which batch fails depends on the order of arrival,
        // so the test checks the number and not the ids.
        EXPECT_EQ(judgement->size(), 90);
        // One request for each of the two answered batches and three attempts for the failing one:
        // 2 + 3 = 5.
        EXPECT_EQ(server.requests().size(), 5);
    }
    {
        MockModelServer server({{"zid", Mock::status(500)}});
        // When no batch yields a score the result is nullopt and not an empty judgement, so a
        // caller can tell "not judged" from "judged".
        EXPECT_EQ(QCoro::waitFor(Zid::relevance("q", notes)), std::nullopt);
    }
    {
        MockModelServer server({{"zid", zidAnswers({{"n0", QJsonObject{{"noul", "high"}}}})}});
        // The calls succeed here, but "high" is not a number, so no score is left; that counts the
        // same as failure.
        EXPECT_EQ(QCoro::waitFor(Zid::relevance("q", notes)), std::nullopt);
    }
    MockModelServer server({{"zid", zidAnswers({})}});
    EXPECT_EQ(QCoro::waitFor(Zid::relevance("q", {})), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ZidTest, HomeFolderOffersTheFirst250AndReturnsTheBestThree)
{
    QList<FolderInfo> many{folderInfo("Work", 12), folderInfo("Ideas", 3, {"Pricing", "Tiers"})};
    // Starts at 2 because two folders are already in the list; this way the folder named F4 is
    // also at position 4, under f4.
    for (int i = 2; i < 300; ++i)
        many.append(folderInfo(QStringLiteral("F%1").arg(i), 1, {"x"}));
    // f260 has the highest probability and is also the choice, but lies beyond the 250 folders
    // offered, so neither may count. Of the rest, 0.5, 0.4 and 0.3 make the best three, and f0
    // with 0.1 and f3 with 0.05 drop out.
    const QJsonObject probabilities{{"f0", 0.1}, {"f1", 0.5}, {"f2", 0.3}, {"f3", 0.05}, {"f4", 0.4}, {"f260", 0.99}};
    MockModelServer server(
        {{"zid", zidAnswers({{"folder", QJsonObject{{"probabilities", probabilities}, {"choice", "f260"}}}})}});
    const QList<Zid::FolderScore> best = QCoro::waitFor(Zid::homeFolder("A new note about pricing tiers", many));
    ASSERT_EQ(best.size(), 3);
    EXPECT_EQ(best[0], (Zid::FolderScore{many[1], 0.5}));
    EXPECT_EQ(best[1], (Zid::FolderScore{many[4], 0.4}));
    EXPECT_EQ(best[2], (Zid::FolderScore{many[2], 0.3}));

    const QJsonObject sent = server.requests().at(0).json();
    EXPECT_EQ(sent.value("state").toString(), "A new note about pricing tiers");
    // Unlike relevantFolders, this is a single choice question with one criterion per folder, so
    // the folders compete for one probability distribution.
    const QJsonObject q = sent.value("questions").toObject().value("folder").toObject();
    EXPECT_EQ(q.value("type").toString(), "choice");
    EXPECT_EQ(q.value("instructions").toString(),
              "Which folder is the best home for this new note, given what each folder already contains?");
    const QJsonObject criteria = q.value("criteria").toObject();
    EXPECT_EQ(criteria.size(), 250);
    // A folder without samples keeps the "e.g. " ending with nothing after it.
    EXPECT_EQ(criteria.value("f0").toString(), "Work (12 notes), e.g. ");
    EXPECT_EQ(criteria.value("f1").toString(), "Ideas (3 notes), e.g. Pricing; Tiers");
}

TEST_F(ZidTest, HomeFolderRedactsBeforeItCuts)
{
    const QString key = QStringLiteral("sk-or-v1-") + QString(48, QLatin1Char('a'));
    // The key starts at index 1491, so a cut at 1500 made first would leave its nine characters
    // "sk-or-v1-". Such a stub is too short to be recognised as the whole key, so the redaction
    // has to see the full text before the cut.
    const QString text = QString(1490, QLatin1Char('x')) + QLatin1Char(' ') + key + QStringLiteral(" tail");
    // A probability that is not a number, a missing answer and a failed call all have to give an
    // empty list, and in all three the request must already have been redacted.
    for (const QJsonObject& reply : {zidAnswers({{"folder", QJsonObject{{"probabilities", QJsonObject{{"f0", "x"}}}}}}),
                                     zidAnswers({}), Mock::status(500)}) {
        MockModelServer server({{"zid", reply}});
        EXPECT_TRUE(QCoro::waitFor(Zid::homeFolder(text, {folderInfo("Work", 1)})).isEmpty());
        const QString state = server.requests().at(0).json().value("state").toString();
        EXPECT_FALSE(state.contains(QStringLiteral("sk-or")));
        EXPECT_LE(state.size(), 1500);
        // Guards against passing by sending nothing: the ordinary text before the key must still
        // be there.
        EXPECT_TRUE(state.startsWith(QString(1490, QLatin1Char('x'))));
    }
}

TEST_F(ZidTest, WorthShowingReadsPositionsFromTheKeys)
{
    Note recent = note("r", "Trip to Lisbon", "Flights booked\nHotel: Alfama");
    // A null date is enough for the new note, because the "just_wrote" side carries neither a date
    // nor a folder.
    recent.modified = QDateTime();
    const Note older = note("o", "Lisbon ideas", "Pastéis de nata at Belém", "Travel");
    // The position is the number after the first character, so "q12" is read as 12. "px" has no
    // number, and p2 has no score; both are dropped.
    MockModelServer server({{"zid", zidAnswers({{"p0", Mock::noul(0.8)},
                                                {"p1", Mock::noul(0.2)},
                                                {"q12", Mock::noul(0.4)},
                                                {"px", Mock::noul(0.9)},
                                                {"p2", QJsonObject{}}})}});
    const auto shown = QCoro::waitFor(Zid::worthShowing({{recent, older}, {older, recent}}));
    ASSERT_TRUE(shown);
    // 12 appears although two pairs were passed: positions come from the reply and are not limited
    // by the size of the input, so check them before using them as an index.
    EXPECT_EQ(*shown, (QHash<int, double>{{0, 0.8}, {1, 0.2}, {12, 0.4}}));

    const QJsonObject sent = server.requests().at(0).json();
    EXPECT_EQ(sent.value("state").toObject().keys(), QStringList{"pairs"});
    EXPECT_EQ(
        sent.value("state").toObject().value("pairs").toArray().at(0).toObject(),
        (QJsonObject{{"ref", "p0"},
                     {"just_wrote", QJsonObject{{"title", "Trip to Lisbon"}, {"text", "Flights booked Hotel: Alfama"}}},
                     {"from_the_past", QJsonObject{{"title", "Lisbon ideas"},
                                                   {"folder", "Travel"},
                                                   {"edited", "2025-03-04"},
                                                   {"text", "Pastéis de nata at Belém"}}}}));
    EXPECT_TRUE(sent.value("questions")
                    .toObject()
                    .value("p1")
                    .toObject()
                    .value("instructions")
                    .toString()
                    .startsWith("Pair p1: someone just wrote the first note."));
}

TEST_F(ZidTest, WorthShowingFallbacks)
{
    {
        MockModelServer server({{"zid", zidAnswers({})}});
        EXPECT_EQ(QCoro::waitFor(Zid::worthShowing({})), std::nullopt);
        // Has to stand before the next call, which does send a request to this same server.
        EXPECT_TRUE(server.requests().isEmpty());
        // An answer without a single score gives nullopt, just like an empty input or the failed
        // call below.
        EXPECT_EQ(QCoro::waitFor(Zid::worthShowing({{note("a", "A"), note("b", "B")}})), std::nullopt);
    }
    MockModelServer server({{"zid", Mock::status(502)}});
    EXPECT_EQ(QCoro::waitFor(Zid::worthShowing({{note("a", "A"), note("b", "B")}})), std::nullopt);
}

TEST_F(ZidTest, ExcerptCollapsesWhiteSpaceAndNeverSendsHalfASecret)
{
    EXPECT_EQ(Zid::excerpt(note("a", "T", "a\n  b\tc"), 2000, 500), "a b c");
    // The em space and the no-break space count as white space like the ASCII ones, and the ends
    // are trimmed.
    EXPECT_EQ(Zid::excerpt(note("a", "T", "  \n lead\u2003and\u00a0trail \n"), 2000, 500), "lead and trail");
    // The second number limits how much of the note is read, the third how long the collapsed text
    // may be: 600 letters pass the read limit and are cut to 500.
    EXPECT_EQ(Zid::excerpt(note("a", "T", QString(600, QLatin1Char('y'))), 2000, 500), QString(500, QLatin1Char('y')));
    // Read limit first, then the collapse: 2000 characters of "z " give 1000 letters, cut to 500.
    QString spaced;
    for (int i = 0; i < 2000; ++i)
        spaced += QStringLiteral("z ");
    // Here the last limit is 5000, so only the read limit acts. Of 4000 characters 2000 are read,
    // 1000 times "z ", and trimming the final space leaves 1999.
    EXPECT_EQ(Zid::excerpt(note("a", "T", spaced), 2000, 5000).size(), 1999);
    // The read limit counts characters as a reader sees them. Each is a letter plus a combining
    // accent, so a limit of 2 keeps four UTF-16 units and never parts an accent from its letter.
    EXPECT_EQ(Zid::excerpt(note("a", "T", "e\u0301e\u0301e\u0301"), 2, 500), "e\u0301e\u0301");

    // A key that crosses the read limit is still replaced whole, or left out whole.
    const QString key = QStringLiteral("sk-or-v1-") + QString(48, QLatin1Char('b'));
    // The key starts at index 1991, so the read limit of 2000 falls nine characters into it.
    const QString body = QString(1990, QLatin1Char('x')) + QLatin1Char(' ') + key;
    const QString sent = Zid::excerpt(note("a", "Keys", body), 2000, 5000);
    EXPECT_FALSE(sent.contains(QStringLiteral("sk-or")));
    // If a placeholder was put in, it must be complete, that is, still have its closing braces at
    // the end of the text.
    EXPECT_FALSE(sent.contains(QStringLiteral("{{secret_")) && !sent.endsWith(QStringLiteral("}}")));
    EXPECT_LE(sent.size(), 2000);
}

// A plain TEST without the fixture, since these functions are called directly and need neither key
// nor server.
TEST(ZidDates, EditedIsTheUTCDate)
{
    // 23:30 at one hour behind UTC is 00:30 UTC on the next day, hence 5 March.
    EXPECT_EQ(Zid::editedDate(QDateTime(QDate(2025, 3, 4), QTime(23, 30), Qt::OffsetFromUTC, -3600)), "2025-03-05");
    // The year is padded to four digits, which keeps the dates in order when they are compared as
    // text.
    EXPECT_EQ(Zid::editedDate(QDateTime(QDate(987, 1, 9), QTime(0, 0), Qt::UTC)), "0987-01-09");
    // The argument counts attempts from 0, and these values follow 400 ms times the square of the
    // attempt number plus one: 400 × 1, 400 × 4, 400 × 9.
    EXPECT_EQ(Zid::backoff(0), 400ms);
    EXPECT_EQ(Zid::backoff(1), 1600ms);
    EXPECT_EQ(Zid::backoff(2), 3600ms);
}
