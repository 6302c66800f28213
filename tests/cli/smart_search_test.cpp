// The smart search of the real binary against the mock model service: the
// planner's plan, the judge's relevance, and the fallbacks when the service
// fails or keeps nothing.
#include "SampleIndex.h"
#include "ToolRun.h"

#include "notes/index/NotesDB.h"
#include "support/MockModelServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::MockModelServer;
using kestrin::test::ToolResult;
using kestrin::test::ToolWorld;
namespace Mock = kestrin::test::Mock;

namespace {

const QJsonObject pricingPlan{{"rewrite", "pricing decisions"},
                              {"terms", QJsonArray{"pricing", "price"}},
                              {"folders", QJsonArray{"Work"}},
                              {"recent", false},
                              {"intent", "lookup"}};

QJsonObject planReply(const QJsonObject& plan)
{
    return Mock::content(QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact)));
}

// The judge finds the pro-plan note relevant and nothing else.
QJsonObject judge()
{
    return QJsonObject{
        {"rules", QJsonArray{QJsonObject{{"about", "Raise the pro plan"}, {"answer", Mock::noul(0.95)}}}},
        {"defaults", QJsonObject{{"noul", 0.05}}}};
}

class SmartSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::buildSampleIndex(w.dataDir());
        w.writeDataFile("openrouter.key", "sk-or-v1-test-key\n");
    }

    ToolResult run(MockModelServer& server, const QStringList& words)
    {
        EXPECT_TRUE(server.isRunning()) << server.errorText().toStdString();
        w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());
        ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, ""); // a key is saved: no notice
        return r;
    }

    static QJsonObject json(const ToolResult& r) { return QJsonDocument::fromJson(r.rawOut).object(); }

    ToolWorld w;
};

} // namespace

TEST_F(SmartSearch, PlansJudgesAndRanks)
{
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", judge()}}, false);
    const ToolResult r = run(server, {"search", "pricing", "decision", "--json", "--limit", "3"});
    const QJsonObject o = json(r);
    EXPECT_EQ(o["mode"].toString(), "smart");
    EXPECT_EQ(o["query"].toString(), "pricing decision");
    EXPECT_EQ(o["plan"].toObject(), (QJsonObject{{"looked_in", QJsonArray{"Work"}},
                                                 {"search_terms", QJsonArray{"pricing", "price"}},
                                                 {"wants_recent", false}}));
    const QJsonArray results = o["results"].toArray();
    ASSERT_EQ(results.size(), 3) << r.out.toStdString();
    EXPECT_EQ(results[0].toObject()["id"].toString(), "p102");
    EXPECT_EQ(results[0].toObject()["relevance"].toDouble(), 0.95);
    EXPECT_EQ(results[0].toObject()["snippet"].toString(), "Raise the pro plan price in March, after the survey.");
    EXPECT_EQ(results[1].toObject()["relevance"].toDouble(), 0.05);

    // The key went to the service; the tool sent the question with no earlier ones.
    const auto chats = server.requests("/api/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].header("authorization"), "Bearer sk-or-v1-test-key");
    EXPECT_TRUE(QString::fromUtf8(chats[0].body).contains("pricing decision"));
}

TEST_F(SmartSearch, TextHeaderCountsCandidatesAndFolders)
{
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", judge()}}, false);
    const ToolResult r = run(server, {"s", "pricing", "decision", "--limit", "1"});
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(QRegularExpression("^1 note for “pricing decision” \\(smart search, [1-9][0-9]* considered, looked in "
                                   "Work\\)$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("1. Pricing decision  [Work · ")) << lines[2].toStdString();
    EXPECT_TRUE(r.out.endsWith("\nIndex synced 2 hours ago. Read one with: kestrin read <id>\n"));
}

TEST_F(SmartSearch, WithoutAJudgeTheModeWordIsLocal)
{
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", Mock::status(500, "down")}}, false);
    w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    const ToolResult r = w.run({"search", "pricing", "--json"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, "(the model service failed (500); these are local results)\n");
    const QJsonObject o = json(r);
    EXPECT_EQ(o["mode"].toString(), "local");
    EXPECT_TRUE(o.contains("plan"));
    EXPECT_FALSE(o["results"].toArray().isEmpty());
}

// However the model service fails to answer (never, with an endless stream,
// with keep-alive comments alone, refusing the key, failing itself, too many
// requests, another status, a reply cut off, broken or of the wrong shape),
// the search ends with the local results and one line saying why. The
// search's limit is shortened here (KESTRIN_TIME_SCALE) from its minute.
TEST_F(SmartSearch, AServiceThatDoesntAnswerGivesLocalResultsAndSaysWhy)
{
    const auto endless = [](const QJsonArray& items) { return QJsonObject{{"events", items}, {"repeat", true}}; };
    const QJsonObject pause{{"delayMs", 100}};
    const QString noAnswer = "(the model service didn't answer in 60 s; these are local results)\n";
    const struct {
        QString name;
        QJsonObject reply;
        QString line;
    } cases[] = {
        {"never answers", Mock::delayed(Mock::status(500), 120000), noAnswer},
        {"an endless stream", endless({Mock::text("and so on "), pause}), noAnswer},
        {"keep-alive comments alone", endless({Mock::line(": OPENROUTER PROCESSING"), Mock::line(""), pause}),
         noAnswer},
        {"a refused key", Mock::status(401, "No auth credentials found"),
         "(the model service refused the OpenRouter key (401); these are local results)\n"},
        {"a failure of its own", Mock::status(502, "Bad gateway"),
         "(the model service failed (502); these are local results)\n"},
        {"too many requests", Mock::status(429, "Rate limit exceeded"),
         "(the model service had too many requests (429); these are local results)\n"},
        {"another status", Mock::status(402, "Insufficient credits"),
         "(the model service refused the request (402); these are local results)\n"},
        {"broken JSON", Mock::raw(200, "{\"answers\": {\"r0\": {\"noul\"", "application/json"),
         "(the model service's reply couldn't be read; these are local results)\n"},
        {"a reply of the wrong shape", Mock::json(200, QJsonObject{{"result", "ok"}}),
         "(the model service's reply couldn't be read; these are local results)\n"},
        {"a reply cut off", Mock::stream({Mock::bytes("{\"answers\": {\"r0\": "), Mock::cut()}, false),
         "(the model service's reply was cut off; these are local results)\n"},
    };
    w.environment().insert("KESTRIN_TIME_SCALE", "0.05");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MockModelServer server({{"chat", c.reply}, {"zid", c.reply}}, false);
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());
        const ToolResult r = w.run({"search", "pricing", "--json"});
        EXPECT_FALSE(r.crashed) << "still waiting when the test ended it";
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, c.line);
        const QJsonObject o = json(r);
        EXPECT_EQ(o["mode"].toString(), "local");
        EXPECT_FALSE(o["results"].toArray().isEmpty()) << r.out.toStdString();
    }
}

// With no network the name of the service can't be looked up: the line says
// so at once, not that the service didn't answer in time. The tool runs in a
// network namespace of its own with no interface up, so no lookup leaves this
// machine.
TEST_F(SmartSearch, NoNetworkIsNamedAsNoNetwork)
{
    w.environment().remove("KESTRIN_OPENROUTER_URL");
    QProcess tool;
    tool.setProcessEnvironment(w.environment());
    tool.start("unshare",
               QStringList{"--map-root-user", "--net", test::programPath("kestrin"), "search", "pricing", "--json"});
    ASSERT_TRUE(tool.waitForFinished(120000)) << "still waiting";
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    ASSERT_FALSE(err.contains("unshare:")) << err.toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(err, "(no network: openrouter.ai couldn't be looked up; these are local results)\n");
    const QJsonObject o = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    EXPECT_EQ(o["mode"].toString(), "local");
    EXPECT_FALSE(o["results"].toArray().isEmpty());
}

TEST_F(SmartSearch, NothingKeptFallsBackToTheLocalSearchKeepingThePlan)
{
    const QJsonObject nothingPlan{{"rewrite", "zebrafish"},
                                  {"terms", QJsonArray{"zebrafish"}},
                                  {"folders", QJsonArray{}},
                                  {"recent", true},
                                  {"intent", "lookup"}};
    // By meaning every note is some candidate: nothing is left to keep only
    // when every folder is hidden.
    w.writePolicyFile(R"({"allowWrite": false, "redactSecrets": true, "excludeFolders": )"
                      R"(["Work", "Home", "Workshop", "Private", "Recipes", "Recipes old"]})");
    MockModelServer server({{"chat", planReply(nothingPlan)}, {"zid", judge()}}, false);
    const QJsonObject o = json(run(server, {"search", "zebrafish", "--json"}));
    EXPECT_EQ(o["mode"].toString(), "local");
    EXPECT_EQ(o["plan"].toObject()["wants_recent"].toBool(), true);
    EXPECT_EQ(o["plan"].toObject()["looked_in"].toArray(), QJsonArray());
    EXPECT_TRUE(o["results"].toArray().isEmpty());
}

TEST_F(SmartSearch, LocalFlagNeverTouchesTheService)
{
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", judge()}}, false);
    const QJsonObject o = json(run(server, {"search", "--local", "pricing", "--json"}));
    EXPECT_EQ(o["mode"].toString(), "local");
    EXPECT_FALSE(o.contains("plan"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SmartSearch, HiddenFoldersNeverReachTheService)
{
    w.writePolicyFile(R"({"allowWrite": false, "excludeFolders": ["Private"], "redactSecrets": true})");
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", judge()}}, false);
    const ToolResult r = run(server, {"search", "pricing", "savings", "--json"});
    EXPECT_FALSE(r.out.contains("p107"));
    for (const auto& request : server.requests())
        EXPECT_FALSE(QString::fromUtf8(request.body).contains("savings plan")) << request.path.toStdString();
}

// An index the app has only just created (its first sync still running, or
// stopped before it ended) holds no notes yet: the smart search builds the
// first index and answers from it, not from nothing.
TEST(SmartSearchFirstIndex, AnIndexNeverSyncedIsBuiltBeforeTheSearch)
{
    ToolWorld w;
    const QString demoFolder = w.dataDir() + "-Demo";
    {
        NotesDB created(demoFolder);
    }
    w.writeDataFile("openrouter.key", "sk-or-v1-test-key\n");
    MockModelServer server({{"chat", planReply(pricingPlan)}, {"zid", Mock::zid({}, Mock::noul(0.9))}}, false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    w.environment().insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    const ToolResult r = w.run({"--demo", "search", "launch pricing", "--json", "--limit", "3"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("Indexing your notes before the first search\u2026")))
        << r.err.toStdString();
    const QJsonArray results = QJsonDocument::fromJson(r.rawOut).object()["results"].toArray();
    ASSERT_EQ(results.size(), 3) << r.out.toStdString();

    // The next search finds the index built and says nothing of indexing.
    const ToolResult again = w.run({"--demo", "search", "launch pricing", "--json", "--limit", "3"});
    EXPECT_FALSE(again.err.contains("Indexing")) << again.err.toStdString();
}
