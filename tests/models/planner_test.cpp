// The planner's prompt, the reading of its reply and the cleaning of terms.
#include "text/LocaleEnv.h"
#include "models/Planner.h"
#include "models/Prefs.h"
#include "models/retrieval_support.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::MockModelServer;
namespace Mock = kestrin::test::Mock;

namespace {

// Turns a question into a search plan step by step and checks each stage. Prompts are compared
// with a saved file or with fragments, under a fixed date and locale where the date shows. Term
// cleaning and reply parsing run on literal text, and parsing gives either a plan or nothing. The
// last tests send one request to a mock server and inspect both the plan and what the server
// received. The pointer below exists for its initialiser, which registers the isolated user
// folders before any test runs; GoogleTest then owns that object.
const auto* const isolated = ::testing::AddGlobalTestEnvironment(new kestrin::test::IsolatedUserFolders);

// The id repeats the name, so these tests cannot tell a match by id from a match by name.
FolderInfo folder(const QString& name, int count)
{
    FolderInfo f;
    f.id = name;
    f.name = name;
    f.count = count;
    return f;
}

const QList<FolderInfo> workIdeasTravel{folder("Work", 3), folder("Ideas", 2), folder("Travel", 1)};

// A value-returning function cannot use ASSERT, so a file that will not open is reported here and
// then read as empty text, which makes the caller's comparison fail too.
QString fixture(const QString& name)
{
    QFile f(test::testDataDir() + QStringLiteral("/models/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(PlannerPrompt, ByteExact)
{
    // The prompt spells out the month, so the locale has to be pinned before it is built, or the
    // saved text would match on some machines only.
    test::LocaleEnv locale("en_US.UTF-8");
    const QDateTime today(QDate(2026, 12, 11), QTime(9, 30), Qt::UTC);
    // Four earlier questions against a limit of three, so the first must be missing from the saved
    // prompt.
    const QStringList previous{"First question", "Where is the dentist?", "When is it?", "Who booked it?"};
    const QList<FolderInfo> folders{folder("Work", 12), folder("Ideas", 3), folder("Personliga saker", 1)};
    const QString prompt = Planner::prompt(QStringLiteral("what about March?"), previous, folders, today);
    EXPECT_EQ(prompt.toUtf8(), fixture(QStringLiteral("planner-prompt.txt")).toUtf8());
    EXPECT_TRUE(prompt.contains(QStringLiteral("\"idé\"]")));
    EXPECT_FALSE(prompt.endsWith(QLatin1Char('\n')));
}

TEST(PlannerPrompt, NoPreviousQuestionsAndNoFolders)
{
    test::LocaleEnv locale("en_US.UTF-8");
    const QDateTime today(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC);
    // The question contains a placeholder's own spelling. Filling the template by repeated
    // replacement could put the folder list inside the question.
    const QString prompt = Planner::prompt(QStringLiteral("Where is {folders}?"), {}, {}, today);
    EXPECT_TRUE(prompt.startsWith(
        QStringLiteral("You plan how to search a person's notes to answer a question. Today is January 2, 2026.\n")));
    // Insertions are never read as placeholders themselves.
    EXPECT_TRUE(prompt.endsWith(
        QStringLiteral("\n\nPrevious questions: \nQuestion: Where is {folders}?\n\nFolders (note counts): ")));
}

TEST(PlannerPrompt, LongDateFollowsTheLocale)
{
    test::LocaleEnv locale("de_DE.UTF-8");
    const QDateTime today(QDate(2026, 12, 11), QTime(12, 0), Qt::UTC);
    EXPECT_TRUE(
        Planner::prompt(QStringLiteral("q"), {}, {}, today).contains(QStringLiteral("Today is 11. Dezember 2026.\n")));
}

TEST(PlannerPrompt, KeepsTheLastThreePreviousQuestions)
{
    const QString prompt = Planner::prompt(QStringLiteral("F"), {"A", "B", "C", "D", "E"}, {});
    EXPECT_TRUE(prompt.contains(QStringLiteral("\nPrevious questions: C | D | E\nQuestion: F\n")));
    EXPECT_TRUE(Planner::prompt(QStringLiteral("F"), {"A"}, {}).contains(QStringLiteral("\nPrevious questions: A\n")));
}

TEST(PlannerTerms, CommandWordsDroppedCaseKept)
{
    // The comparison uses the trimmed, lower-cased term, but a surviving term keeps its capitals:
    // " Find " goes, "Task" stays as written.
    EXPECT_EQ(Planner::cleanTerms({" Find ", "to-do", "Task", "Look Up", "idé"}),
              (QStringList{"to-do", "Task", "idé"}));
    // Whole-term comparison; only spaces and tabs are trimmed; empty terms and repeats stay.
    EXPECT_EQ(Planner::cleanTerms({"findings", "\tSÖKA\t", "look for",  "Buscar", "a\n",    "  ",     "x",
                                   "x",        "hitta",    "encontrar", "leta",   "locate", "lookup", "show",
                                   "list",     "give",     "tell",      "get",    "search", "look"}),
              (QStringList{"findings", "a\n", "", "x", "x"}));
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QStringLiteral("term%1").arg(i));
    EXPECT_EQ(Planner::cleanTerms(twenty), twenty.mid(0, 16));
    // The cap counts surviving terms.
    QStringList withCommands{"find", "show"};
    // Of 22 terms two are dropped and 16 of the remaining 20 stay, term0 to term15. Cutting to 16
    // before dropping would end at term13.
    withCommands += twenty;
    EXPECT_EQ(Planner::cleanTerms(withCommands), twenty.mid(0, 16));
}

TEST(PlannerParse, ReadsTheObjectBetweenTheOuterBraces)
{
    const QString question = QStringLiteral("what did I decide about pricing?");
    const QString reply = QStringLiteral(
        "Sure! Here is the plan:\n```json\n{\"rewrite\": \"decisions about pricing\", \"terms\": [\"pricing\", "
        "\"find\", \"precio\"], \"folders\": [\"work\", \"Work\", \"Ideas\", \"Work\", \"Travel\"], \"recent\": true, "
        "\"intent\": \"lookup\", \"extra\": {\"nested\": 1}}\n```\nHope it helps {smile}");
    // The trailing "{smile}" makes the text between the outer braces invalid JSON.
    EXPECT_EQ(Planner::parse(reply, question, workIdeasTravel), std::nullopt);

    // Cutting at "Hope" makes the object's own closing brace the last one in the text, so the same
    // reply now parses.
    const QString clean = reply.left(reply.lastIndexOf(QStringLiteral("Hope")));
    const std::optional<Plan> plan = Planner::parse(clean, question, workIdeasTravel);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rewrite, "decisions about pricing");
    EXPECT_EQ(plan->terms, (QStringList{"pricing", "precio"}));
    // "work" fails the exact match, and the second "Work" is kept and uses up the third place,
    // which leaves "Travel" out.
    EXPECT_EQ(plan->folders, (QStringList{"Work", "Ideas", "Work"}));
    EXPECT_TRUE(plan->recent);
    EXPECT_EQ(plan->intent, "lookup");
}

TEST(PlannerParse, NoPlan)
{
    // These fail for different reasons: no braces at all, a closing brace before the opening one,
    // or outer braces around text that is not strict JSON, such as a trailing comma.
    for (const char* reply : {"", "no braces here", "} then {", "[1, 2, 3]", "{not json}", "{\"a\": 1} trailing }",
                              "{\"rewrite\": \"x\",}"}) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(Planner::parse(QString::fromUtf8(reply), QStringLiteral("q"), {}), std::nullopt);
    }
}

TEST(PlannerParse, TypedDefaults)
{
    const QString q = QStringLiteral("my question");
    const std::optional<Plan> empty = Planner::parse(QStringLiteral("{}"), q, workIdeasTravel);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (Plan{q, {}, {}, false, QStringLiteral("summarize")}));

    // A value of the wrong type falls back to its default without spoiling the plan. One number
    // among the terms empties the whole list. An empty rewrite becomes the question, while an
    // empty intent is a string and stays empty.
    const std::optional<Plan> wrong = Planner::parse(
        QStringLiteral(R"({"rewrite": "", "terms": ["a", 3], "folders": "Work", "recent": "true", "intent": ""})"), q,
        workIdeasTravel);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->rewrite, q);
    EXPECT_TRUE(wrong->terms.isEmpty());
    EXPECT_TRUE(wrong->folders.isEmpty());
    EXPECT_FALSE(wrong->recent);
    EXPECT_EQ(wrong->intent, QString());

    // An intent outside the usual words is passed through, and the number 1 does not count as
    // true.
    const std::optional<Plan> odd = Planner::parse(
        QStringLiteral(R"({"rewrite": 5, "terms": null, "recent": 1, "intent": "timeline"})"), q, workIdeasTravel);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->rewrite, q);
    EXPECT_FALSE(odd->recent);
    EXPECT_EQ(odd->intent, "timeline");
}

TEST(PlannerParse, ArrayHoldingOneObject)
{
    // Reading from the first to the last brace steps over the square brackets, so no separate
    // array case is needed for this shape.
    const std::optional<Plan> plan = Planner::parse(
        QStringLiteral(R"([{"rewrite": "the user's ideas", "terms": ["idea", "idé"]}])"), QStringLiteral("q"), {});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rewrite, "the user's ideas");
    EXPECT_EQ(plan->terms, (QStringList{"idea", "idé"}));
}

TEST(PlannerParse, FoldersCappedAtThreeAfterMatching)
{
    // "Nope" is removed before the cap and takes no place. Capping first would leave only the two
    // "Travel" entries.
    const std::optional<Plan> plan =
        Planner::parse(QStringLiteral(R"({"folders": ["Nope", "Travel", "Travel", "Ideas", "Work"]})"),
                       QStringLiteral("q"), workIdeasTravel);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->folders, (QStringList{"Travel", "Travel", "Ideas"}));
}

// --- One request to the chat model, against the mock service ----------------

class PlannerRequest : public test::WithModelKey {};

TEST_F(PlannerRequest, SendsThePromptAtTemperatureZeroAndReadsTheReply)
{
    MockModelServer server({{"chat", Mock::content(QStringLiteral(
                                         "Here you go:\n{\"rewrite\": \"the user's ideas\", \"terms\": [\"idea\", "
                                         "\"Find\", \"idé\"], \"folders\": [\"Ideas\"], \"recent\": false, "
                                         "\"intent\": \"list\"}"))}});
    ASSERT_TRUE(server.isRunning());
    const std::optional<Plan> plan =
        QCoro::waitFor(Planner::plan(QStringLiteral("What ideas do I have?"), {"Earlier?"}, workIdeasTravel));
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (Plan{"the user's ideas", {"idea", "idé"}, {"Ideas"}, false, "list"}));

    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = server.requests()[0].json();
    EXPECT_EQ(server.requests()[0].path, "/api/v1/chat/completions");
    EXPECT_EQ(body.value("model").toString(), Prefs::model());
    // A missing value would also read as 0.0, so its type is checked before its number.
    ASSERT_TRUE(body.value("temperature").isDouble());
    EXPECT_EQ(body.value("temperature").toDouble(), 0.0);
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().keys(), (QStringList{"content", "role"}));
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "user");
    EXPECT_EQ(messages[0].toObject().value("content").toString(),
              Planner::prompt(QStringLiteral("What ideas do I have?"), {"Earlier?"}, workIdeasTravel));
}

TEST_F(PlannerRequest, EveryFailureIsNoPlan)
{
    const QList<QPair<const char*, QJsonObject>> replies{
        {"server error", Mock::status(500)},
        {"null content", Mock::content(QJsonValue::Null)},
        {"prose only", Mock::content(QStringLiteral("I could not plan that."))},
        {"broken JSON", Mock::content(QStringLiteral("{\"rewrite\": "))},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        // A fresh server for each reply starts the request count at zero.
        MockModelServer server({{"chat", reply}});
        EXPECT_EQ(QCoro::waitFor(Planner::plan(QStringLiteral("q"), {}, {})), std::nullopt);
        EXPECT_EQ(server.requests().size(), 1); // never retried
    }
    // Without a key nothing may be sent. The reply "{}" would parse into a default plan, so
    // getting no plan together with an empty request list shows that the planner stopped before
    // the network.
    KeyStore::save(QString());
    MockModelServer server({{"chat", Mock::content(QStringLiteral("{}"))}});
    EXPECT_EQ(QCoro::waitFor(Planner::plan(QStringLiteral("q"), {}, {})), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}
