// The mock model service answers requests sent at the same time by what each
// holds (model, tools, stream flag, a text of the last user message), whatever
// order they arrive in; replies without a match keep their order.
#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin::test;

namespace {

// Builds a four-message conversation: system, an earlier user question, an assistant answer, then
// `lastUser`. The older user message is there so that a rule on the last user message has another
// one before it to pass over.
QJsonObject chatRequest(const QString& model, const QString& lastUser, bool tools = false, bool stream = false)
{
    QJsonObject body{{"model", model},
                     {"stream", stream},
                     {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "You plan."}},
                                             QJsonObject{{"role", "user"}, {"content", "an earlier question"}},
                                             QJsonObject{{"role", "assistant"}, {"content", "an answer"}},
                                             QJsonObject{{"role", "user"}, {"content", lastUser}}}}};
    // Without tools the key is left out altogether, not sent as an empty list, and the mock must
    // take that as `{"tools", false}` for the "Suggest tags" rule to match.
    if (tools)
        body.insert("tools",
                    QJsonArray{QJsonObject{{"type", "function"}, {"function", QJsonObject{{"name", "search"}}}}});
    return body;
}

// Sends every request at once and gives each reply's body, in request order.
std::vector<QByteArray> sendAtOnce(const MockModelServer& server, const std::vector<QJsonObject>& bodies)
{
    // Declared before `replies`, so it is destroyed after them. A QNetworkReply is a child of its
    // manager, and a manager that went first would delete replies the unique_ptrs still own.
    QNetworkAccessManager network;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (const QJsonObject& body : bodies) {
        QNetworkRequest request(server.url().resolved(QUrl("/api/v1/chat/completions")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        replies.emplace_back(network.post(request, QJsonDocument(body).toJson()));
    }
    // Ends once the slowest reply is finished, because one unfinished reply is enough to go on
    // waiting.
    waitUntil([&] {
        for (const auto& r : replies)
            if (!r->isFinished())
                return false;
        return true;
    });
    // Read in the order of `replies`, so a reply that finished early still sits at the index of
    // its request.
    std::vector<QByteArray> out;
    for (const auto& r : replies)
        out.push_back(r->readAll());
    return out;
}

// Qt's JSON getters give an empty value for a missing key, a wrong type or an index past the end,
// so a body that isn't a one-shot completion gives an empty string here.
QString contentOf(const QByteArray& oneShot)
{
    return QJsonDocument::fromJson(oneShot)
        .object()
        .value("choices")
        .toArray()
        .at(0)
        .toObject()
        .value("message")
        .toObject()
        .value("content")
        .toString();
}

} // namespace

// Five requests go out together, twice, to one server. Four of them each meet one rule, and
// "Something else" meets none, so it takes the plain reply.
TEST(MockRouting, RequestsSentAtOnceGetTheRepliesMeantForThem)
{
    // No request below meets two of these rules, so the answers don't depend on the rules' order.
    // The tools request, for one, doesn't contain "Suggest tags" and doesn't stream.
    MockModelServer server(
        {{"chat",
          QJsonArray{
              Mock::when({{"tools", true}}, Mock::content("plan")),
              Mock::when({{"model", "small/model"}}, Mock::content("small")),
              Mock::when({{"lastUserContains", "Suggest tags"}, {"tools", false}}, Mock::content("tags")),
              Mock::when({{"stream", true}}, Mock::stream({Mock::text("stre"), Mock::text("amed")})),
              Mock::content("in order"),
          }}},
        /*becomeService=*/false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();

    // The same set, sent in two different orders, routes the same way.
    const std::vector<QJsonObject> requests = {
        chatRequest("big/model", "Suggest tags for this note"),
        chatRequest("big/model", "What did I write about Lisbon?", /*tools=*/true),
        chatRequest("small/model", "Summarise"),
        chatRequest("big/model", "Something else"),
        chatRequest("big/model", "Stream it", false, /*stream=*/true),
    };
    // Four texts for five requests: the fifth reply is streamed, so `contentOf` can't read it and
    // its pieces are looked for in the raw body instead.
    const QStringList expected = {"tags", "plan", "small", "in order"};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "as listed");
        std::vector<QJsonObject> order = requests;
        if (reversed)
            std::reverse(order.begin(), order.end());
        std::vector<QByteArray> got = sendAtOnce(server, order);
        // Replies come in sending order, so turning them round again puts `got[i]` beside
        // `requests[i]` in both rounds.
        if (reversed)
            std::reverse(got.begin(), got.end());
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(contentOf(got[size_t(i)]), expected[i]) << i;
        EXPECT_TRUE(got[4].contains("\"content\":\"stre\"") && got[4].contains("\"content\":\"amed\""))
            << got[4].toStdString();
    }
    // Two rounds of five requests.
    EXPECT_EQ(server.requests().size(), 10);
}

// Tools requests go through "plan 1" and "plan 2" while plain ones go through their own two
// replies, however the calls are interleaved.
TEST(MockRouting, RoutedRepliesAreUsedInTurnThenTheLastRepeats)
{
    MockModelServer server({{"chat",
                             QJsonArray{
                                 Mock::content("first in order"),
                                 Mock::when({{"tools", true}}, Mock::content("plan 1")),
                                 Mock::when({{"tools", true}}, Mock::content("plan 2")),
                                 Mock::content("second in order"),
                             }}},
                           false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    // Sends a single request and waits for it, so the replies are taken in the order of the calls
    // below.
    auto one = [&](bool tools) { return contentOf(sendAtOnce(server, {chatRequest("m", "q", tools)})[0]); };
    EXPECT_EQ(one(true), "plan 1");
    EXPECT_EQ(one(false), "first in order") << "routed replies leave the order of the others alone";
    EXPECT_EQ(one(true), "plan 2");
    // Both plans are used up by now, so the last one is given again.
    EXPECT_EQ(one(true), "plan 2");
    EXPECT_EQ(one(false), "second in order");
    EXPECT_EQ(one(false), "second in order");
}

// The list holds routed replies alone, so a request that meets no rule has no plain reply to fall
// to and gets the service's built-in text.
TEST(MockRouting, ARequestNoReplyMatchesGetsTheFallback)
{
    MockModelServer server({{"chat", QJsonArray{Mock::when({{"model", "x/only"}}, Mock::content("x")),
                                                Mock::when({{"lastUserContains", "hello"}}, Mock::content("hi"))}}},
                           false);
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    EXPECT_EQ(contentOf(sendAtOnce(server, {chatRequest("y/other", "an earlier question")})[0]),
              "This is a reply from the mock model service.")
        << "only the last user message counts";
    // The text parts of a list count for the last user message.
    QJsonObject parts = chatRequest("y/other", "");
    // `toArray` gives a copy, so the longer list must be put back into `parts` to take effect.
    QJsonArray messages = parts.value("messages").toArray();
    messages.append(
        QJsonObject{{"role", "user"}, {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "hello"}}}}});
    parts.insert("messages", messages);
    EXPECT_EQ(contentOf(sendAtOnce(server, {parts})[0]), "hi");
}

// The constructor still returns for a bad rule; the refusal shows in `isRunning` and in the error
// text, which names the field.
TEST(MockRouting, AMisspeltMatchFieldIsRefused)
{
    MockModelServer server({{"chat", QJsonArray{Mock::when({{"modle", "x"}}, Mock::content("x"))}}}, false);
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(server.errorText().contains("unknown match field \"modle\"")) << server.errorText().toStdString();
}
