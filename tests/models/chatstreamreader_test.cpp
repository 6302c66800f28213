// The server-sent event reader on its own: every way the network may cut the
// body into reads gives the same events.
#include "privacy/SecretVault.h"
#include "models/ChatStreamReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrin;
using OpenRouter::ChatStreamReader;
using OpenRouter::StreamEvent;

namespace {

// Feeds hand-made event streams to a ChatStreamReader and compares what comes out. Each delta is
// wrapped as one "data:" line with a blank line after it, and collect adds the events of every
// feed and of the closing finish to one Result. Text arrives piece by piece, while tool calls are
// gathered and delivered together once the reply has said it is over. finish must be called last:
// it handles a line without a line end, and cutOff is read after it.
QByteArray event(const QJsonObject& delta)
{
    const QJsonObject chunk{{"choices", QJsonArray{QJsonObject{{"delta", delta}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\r\n\r\n";
}

// Collects over several reads. toolEvents counts the deliveries, so that tool calls delivered
// twice show up, and emptyPiece stays true once any text event was empty.
struct Result {
    QString text;
    QList<OpenRouter::ToolCall> tools;
    int toolEvents = 0;
    bool emptyPiece = false;
};

void collect(const QList<StreamEvent>& events, Result& r)
{
    for (const StreamEvent& e : events) {
        if (e.isText()) {
            r.emptyPiece = r.emptyPiece || e.text.isEmpty();
            r.text += e.text;
        } else {
            // Replaced and not appended: one event carries the complete list of calls.
            r.tools = e.tools;
            ++r.toolEvents;
        }
    }
}

// A cut at 0 or at the end of the body makes one of the two reads empty, which must change
// nothing.
Result readInTwo(const QByteArray& body, qsizetype cut)
{
    ChatStreamReader reader;
    Result r;
    collect(reader.feed(body.left(cut)), r);
    collect(reader.feed(body.mid(cut)), r);
    collect(reader.finish(), r);
    return r;
}

} // namespace

TEST(ChatStreamReader, EveryCutOfTheBodyGivesTheSameEvents)
{
    // The emoji takes four bytes in UTF-8 and é takes two, so some of the cuts fall inside a
    // character.
    const QString secret = QStringLiteral("reader-secret-😀-é-4242");
    // The stream carries this token in place of the secret, and the reader has to put the secret
    // back even when a cut splits the token.
    const QString token = SecretVault::shared().token(secret);
    // The arguments come in two fragments that are valid JSON only when joined, with the token at
    // the end of the first. The comment line gives no event, and neither does the text after
    // [DONE].
    const QByteArray body =
        ": comment\n" + event({{"content", "Grüße 👋🏽 "}}) + event({{"content", "code " + token}})
        + event({{"tool_calls",
                  QJsonArray{QJsonObject{
                      {"index", 0}, {"function", QJsonObject{{"name", "note"}, {"arguments", "{\"t\":\"" + token}}}}}}})
        + event(
            {{"tool_calls", QJsonArray{QJsonObject{{"index", 0}, {"function", QJsonObject{{"arguments", " ü\"}"}}}}}}})
        + "data: [DONE]\r\n" + event({{"content", "never"}});
    const QString expectedText = "Grüße 👋🏽 code " + secret;
    // The limit is inclusive, so the body is also read in one piece. The assertions stop at the
    // first bad cut, as the others would mostly repeat the same failure.
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
        const Result r = readInTwo(body, cut);
        ASSERT_EQ(r.text, expectedText) << "cut at byte " << cut;
        ASSERT_FALSE(r.emptyPiece) << "cut at byte " << cut;
        ASSERT_EQ(r.toolEvents, 1) << "cut at byte " << cut;
        ASSERT_EQ(r.tools.size(), 1);
        EXPECT_EQ(r.tools[0].name, "note");
        EXPECT_EQ(r.tools[0].arguments, (QJsonObject{{"t", secret + " ü"}}));
    }
}

TEST(ChatStreamReader, LineEndsAndTheLastUnterminatedLine)
{
    struct Case {
        QByteArray body;
        QString text;
    };
    // A lone CR ends a line, and a last line without an end is still read by finish. Spaces after
    // the colon don't matter, but "data" must be lower case. A chunk whose choices hold something
    // other than objects, that has no delta, or whose content isn't text gives nothing, and the
    // reader goes on without an error.
    const Case cases[] = {
        {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\rdata: "
         "{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r",
         "ab"},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\ndata: "
         "{\"choices\":[{\"delta\":{\"content\":\"b\"}}]}",
         "ab"},
        {"data:  {\"choices\":[{\"delta\":{\"content\":\"two spaces\"}}]}\n", "two spaces"},
        {"DATA: {\"choices\":[{\"delta\":{\"content\":\"upper\"}}]}\n", ""},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}, 3]}\n", ""},
        {"data: {\"choices\":[{\"message\":{\"content\":\"x\"}}]}\n", ""},
        {"data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n", ""},
        {"data: [DONE] \n", ""},
    };
    for (const Case& c : cases) {
        ChatStreamReader reader;
        Result r;
        collect(reader.feed(c.body), r);
        collect(reader.finish(), r);
        EXPECT_EQ(r.text, c.text) << c.body.constData();
    }
}

TEST(ChatStreamReader, ToolCallsInIndexOrderWithFragmentsJoined)
{
    ChatStreamReader reader;
    // An undefined index leaves the key out altogether, which is not the same as sending null.
    auto tool = [](QJsonValue index, const QString& name, const QString& args) {
        QJsonObject call{{"function", QJsonObject{{"name", name}, {"arguments", args}}}};
        if (!index.isUndefined())
            call.insert("index", index);
        return event({{"tool_calls", QJsonArray{call}}});
    };
    Result r;
    // Fragments are joined per index in order of arrival: call 0 gets the names "a", "" and "half"
    // and the arguments {"x" and :1}, call 1 gets "b1" and "_2". The calls arrive as 2, 1, 0 and
    // are delivered as 0, 1, 2.
    collect(reader.feed(tool(2, "c", "{}") + tool(1, "b1", "[1]") + tool(QJsonValue::Undefined, "a", "{\"x\"")
                        + tool(0, "", ":1}") + tool(1, "_2", "") + tool(1.5, "half", "")),
            r);
    EXPECT_EQ(r.toolEvents, 0); // only at the end
    collect(reader.feed("data: [DONE]\n"), r);
    collect(reader.finish(), r);
    ASSERT_EQ(r.toolEvents, 1);
    ASSERT_EQ(r.tools.size(), 3);
    EXPECT_EQ(r.tools[0].name, "ahalf"); // no index, or not a whole number: call 0
    EXPECT_EQ(r.tools[0].arguments, (QJsonObject{{"x", 1}}));
    EXPECT_EQ(r.tools[1].name, "b1_2");
    EXPECT_TRUE(r.tools[1].arguments.isEmpty()); // an array is not an arguments object
    EXPECT_EQ(r.tools[2].name, "c");
    EXPECT_TRUE(reader.finish().isEmpty()); // delivered once
}

TEST(ChatStreamReader, ToolCallsOnlyWhenTheReplySaidItWasOver)
{
    const QByteArray call =
        event({{"tool_calls",
                QJsonArray{QJsonObject{{"index", 0}, {"function", QJsonObject{{"name", "n"}, {"arguments", "{}"}}}}}}});
    const QByteArray finish = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\n";
    const QByteArray nullReason = "data: {\"choices\":[{\"delta\":{},\"finish_reason\":null}]}\n\n";
    struct Case {
        const char* name;
        QByteArray body;
        int toolEvents;
        bool cutOff;
    };
    // Either [DONE] or a finish reason that isn't null ends the reply and releases the calls.
    // Without an end they are withheld, since their arguments may be incomplete, and cutOff is
    // true. A body without a single chunk is not a cut-off reply, so cutOff stays false.
    const Case cases[] = {
        {"[DONE]", call + "data: [DONE]\n", 1, false},
        {"finish reason", call + finish, 1, false},
        {"finish reason, last line unterminated", call + finish.trimmed(), 1, false},
        {"no end", call + event({{"content", "more"}}), 0, true},
        {"a null finish reason is no end", call + nullReason, 0, true},
        {"[DONE] cut short", call + "data: [DON", 0, true},
        {"no chunk at all", "just some text\n", 0, false},
    };
    for (const Case& c : cases) {
        ChatStreamReader reader;
        Result r;
        collect(reader.feed(c.body), r);
        collect(reader.finish(), r);
        EXPECT_EQ(r.toolEvents, c.toolEvents) << c.name;
        EXPECT_EQ(reader.cutOff(), c.cutOff) << c.name;
    }
    // Text held back for a placeholder that never completed is dropped with the cut.
    ChatStreamReader reader;
    Result r;
    collect(reader.feed(event({{"content", "partial {"}})), r);
    collect(reader.finish(), r);
    EXPECT_EQ(r.text, "partial ");
    EXPECT_TRUE(reader.cutOff());
}
