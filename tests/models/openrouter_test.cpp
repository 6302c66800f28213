// The OpenRouter client against the mock model service over real HTTP on
// loopback: the key check, the chat stream, one-shot completions and text
// replies, and the address override.
#include "base/Settings.h"
#include "privacy/SecretVault.h"
#include "models/KeyStore.h"
#include "models/ModelError.h"
#include "models/OpenRouter.h"
#include "models/ServiceTrouble.h"
#include "models/TransportError.h"
#include "support/Await.h"
#include "support/CutStreamServer.h"
#include "support/MockModelServer.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace std::chrono_literals;
using kestrin::test::CutStreamServer;
using kestrin::test::MockModelServer;
namespace Mock = kestrin::test::Mock;
using OpenRouter::StreamEvent;
using OpenRouter::ToolCall;

namespace {

// Registered while the program's statics are initialised, so it is in place before the test runner
// starts. GoogleTest takes ownership of the environment object and deletes it, so nothing here may
// delete it. The variable gives the call an initializer to run in, since a bare call cannot stand
// at namespace scope.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new kestrin::test::IsolatedUserFolders);

// SetUp stores this key, and the tests look for it in the Authorization header. One test also has
// the service echo it, to see that it is kept out of the error message.
const QString testKey = QStringLiteral("sk-or-test-0123456789");

// What a stream delivered before it ended, and how it ended.
struct Drained {
    // In order of arrival. Events received before a failure stay here, so a test can check both
    // what was shown and why the stream stopped.
    QList<StreamEvent> events;
    // Null when the stream ended without throwing, which includes a stream the reader cancelled.
    std::exception_ptr error;

    // The text pieces joined. Tool events add nothing, so the result doesn't depend on where the
    // stream split the text.
    QString texts() const
    {
        QString all;
        for (const StreamEvent& e : events)
            all += e.isText() ? e.text : QString();
        return all;
    }
    // Keeps the borders between the text events, for tests where it matters which characters were
    // held back. "Hel" and "lo" stay two entries here, while texts() gives "Hello".
    QStringList pieces() const
    {
        QStringList list;
        for (const StreamEvent& e : events) {
            if (e.isText())
                list.append(e.text);
        }
        return list;
    }
    // Counts events, not calls: one event with two tool calls counts as 1.
    int toolEvents() const
    {
        return int(std::count_if(events.begin(), events.end(), [](const StreamEvent& e) { return e.isTools(); }));
    }
    // The ModelError message, or "" when the error was something else or none.
    QString modelMessage() const
    {
        // An exception_ptr can't be asked for its type, so the error is thrown again and sorted by
        // the handlers. Errors of another type end in the catch-all and give the empty result.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ModelError& e) {
            return e.message();
        } catch (...) {
        }
        return {};
    }
    // The transport error's code, or nullopt when there was no error or it was of another type.
    // Comparing the result with an expected code therefore also fails when the wrong kind of error
    // arrived.
    std::optional<QNetworkReply::NetworkError> transportCode() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const TransportError& e) {
            return e.code();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Reads the stream to its end and turns a thrown error into data. The stream is taken by
// reference, so the caller must keep it alive until the task has finished. A negative cancelAfter
// means no cancelling.
QCoro::Task<Drained> drainTask(AsyncStream<StreamEvent>& stream, int cancelAfter)
{
    Drained d;
    try {
        while (std::optional<StreamEvent> e = co_await stream.next()) {
            d.events.append(*e);
            // Cancelling doesn't leave the loop. Reading goes on until next() gives nothing, so an
            // event delivered after the cancel would be recorded and make the test's comparison
            // fail.
            if (cancelAfter >= 0 && d.events.size() >= cancelAfter)
                stream.cancel();
        }
    } catch (...) {
        // The events gathered so far stay in d, and the caller gets them together with the error.
        d.error = std::current_exception();
    }
    co_return d;
}

// Owns the stream through its by-value parameter, which lives until await() has returned. That
// keeps the reference held by drainTask valid for the whole run.
Drained drain(AsyncStream<StreamEvent> stream, int cancelAfter = -1)
{
    return kestrin::test::await(drainTask(stream, cancelAfter));
}

// Waits for a task and gives either its value or its error, with the other half empty. Tests can
// then check a failure without a try block of their own.
template <typename T> std::pair<std::optional<T>, std::exception_ptr> run(QCoro::Task<T> task)
{
    try {
        return {kestrin::test::await(std::move(task)), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// The same for a task without a result, where there is no value to put in an optional. Null means
// success.
std::exception_ptr runVoid(QCoro::Task<void> task)
{
    try {
        kestrin::test::await(std::move(task));
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Turns an error into text that also tells its type. Transport errors get the prefix "transport: "
// and other standard exceptions "other: ", so neither can pass for a ModelError with the same
// words. No error gives an empty string, which the tables below use for success. Handlers are
// tried in order, so the general one stands last.
QString messageOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ModelError& e) {
        return e.message();
    } catch (const TransportError& e) {
        return "transport: " + e.message();
    } catch (const std::exception& e) {
        return QString("other: ") + e.what();
    }
    return {};
}

// Does for a bare exception_ptr what Drained::transportCode does for a stream.
std::optional<QNetworkReply::NetworkError> transportCodeOf(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

// A loopback port nothing listens on.
int closedPort()
{
    // Port 0 lets the system pick a free port, so no fixed number can clash with a running
    // service.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), because a server that isn't listening reports port 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Sets an environment variable for one block and puts the former state back at its end. Objects in
// nested blocks undo their changes in reverse order, so each finds the value it replaced.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name)
    {
        // A variable that was unset is kept apart from one that was set to an empty value. The
        // destructor removes the first and restores the second.
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Just the pointer is kept, so the name must outlive the object. The callers here pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

// A system message followed by a user message. The stream test compares the request body with this
// order and with the system text, so a change here has to be made there too.
QList<ChatMessage> question(const QString& text = QStringLiteral("What is in my notes?"))
{
    return {{"system", "You answer from notes."}, {"user", text}};
}

class OpenRouterTest : public ::testing::Test {
protected:
    // Each test starts with a stored key and without a chosen model. A model setting left behind
    // would change the request body, where the stream test expects the default one.
    void SetUp() override
    {
        KeyStore::save(testKey);
        Settings::shared().remove("model");
    }
    // Storing an empty key counts as having none: the tests for a missing key do the same and get
    // the "Add your OpenRouter API key" message.
    void TearDown() override { KeyStore::save(""); }
};

} // namespace

// --- Base address ---------------------------------------------------------

TEST(OpenRouterAddress, OverrideOnlyForHttpsOrLoopbackHttp)
{
    struct Case {
        const char* value;
        const char* accepted; // nullptr: ignored
    };
    const Case cases[] = {
        {"https://proxy.example.com", "https://proxy.example.com"},
        {"https://proxy.example.com/base/", "https://proxy.example.com/base/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://127.5.6.7:9", "http://127.5.6.7:9"},
        {"http://localhost:3000", "http://localhost:3000"},
        {"HTTP://LOCALHOST:3000", "http://localhost:3000"},
        {"http://[::1]:4000", "http://[::1]:4000"},
        {"http://example.com", nullptr},
        {"http://10.0.0.5:8080", nullptr},
        {"http://192.168.1.2", nullptr},
        {"http://localhost.example.com", nullptr},
        {"http://127.0.0.1.nip.io", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"file:///tmp/x", nullptr},
        {"https://user:pw@proxy.example.com", nullptr},
        {"127.0.0.1:8080", nullptr},
        {"", nullptr},
        {"not a url", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> got = OpenRouter::acceptedOverride(QString::fromLatin1(c.value));
        // With a refused address, value_or gives an empty URL, so an entry that should be accepted
        // fails with a readable difference instead of by reading an empty optional.
        if (!c.accepted)
            EXPECT_FALSE(got.has_value()) << c.value;
        else
            EXPECT_EQ(got.value_or(QUrl()).toString(), QString::fromLatin1(c.accepted)) << c.value;
    }
}

// Uses plain TEST, because building an address needs no stored key.
TEST(OpenRouterAddress, EndpointsUnderTheBaseAddress)
{
    {
        // A rejected override is an error, never the real service.
        ScopedEnv env("KESTRIN_OPENROUTER_URL", "http://example.com");
        EXPECT_THROW(OpenRouter::endpoint("/api/v1/auth/key"), ModelError);
        EXPECT_THROW(OpenRouter::baseURL(), ModelError);
    }
    {
        // The path of the override is kept, and its trailing slash is not doubled: "/prefix/" and
        // "/api/v1/chat/completions" join with a single slash.
        ScopedEnv env("KESTRIN_OPENROUTER_URL", "http://127.0.0.1:5000/prefix/");
        EXPECT_EQ(OpenRouter::endpoint("/api/v1/chat/completions").toString(),
                  "http://127.0.0.1:5000/prefix/api/v1/chat/completions");
    }
    // Leaving the block above restores whatever the variable held outside the test, so it is
    // removed here before the default address is checked.
    qunsetenv("KESTRIN_OPENROUTER_URL");
    EXPECT_EQ(OpenRouter::baseURL().toString(), "https://openrouter.ai");
}

TEST_F(OpenRouterTest, RejectedOverrideStopsEveryRequest)
{
    // The key and the notes must not go to the real service instead.
    ScopedEnv env("KESTRIN_OPENROUTER_URL", "http://10.0.0.5:8080");
    // ASSERT, not EXPECT: if the override were not rejected, the test stops here, before the calls
    // below could send a request anywhere.
    ASSERT_THROW(OpenRouter::endpoint("/api/v1/chat/completions"), ModelError);
    const QString message = QStringLiteral("KESTRIN_OPENROUTER_URL was not used: the key is sent only over https, "
                                           "or over http to a loopback address.");
    try {
        OpenRouter::baseURL();
    } catch (const ModelError& e) {
        EXPECT_EQ(e.message(), message);
    }
    // The error has to come out while the stream is read. If stream() itself threw, the exception
    // would arise before drain() runs and would not end up in d. In the same way, run() and
    // runVoid() catch what their tasks throw, not what is thrown while the argument is built.
    const Drained d = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(d.events.isEmpty());
    EXPECT_EQ(d.modelMessage(), message);
    EXPECT_EQ(messageOf(runVoid(OpenRouter::checkKey("sk-pasted"))), message);
    const auto [text, error] = run(OpenRouter::complete({}, "x/model", {}, 300ms));
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(messageOf(error), message);
    const auto [reply, replyError] = run(OpenRouter::reply(question()));
    EXPECT_EQ(messageOf(replyError), message);
}

// --- Key check ------------------------------------------------------------

TEST_F(OpenRouterTest, CheckKeyStatuses)
{
    struct Case {
        int status;
        const char* message; // "" for success
    };
    const Case cases[] = {
        {200, ""},
        {401, "OpenRouter rejected that key. Check that you copied all of it."},
        {403, "OpenRouter rejected that key. Check that you copied all of it."},
        {429, "Couldn't reach OpenRouter (HTTP 429)."},
        {500, "Couldn't reach OpenRouter (HTTP 500)."},
    };
    for (const Case& c : cases) {
        // A new server for each status, so requests() holds the request of this case alone.
        MockModelServer server({{"key", Mock::status(c.status)}});
        ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
        // The spaces and the newline must be gone from the header checked below, where they would
        // make the key wrong. The pasted key also differs from the stored one, which shows that
        // checkKey sends its argument and not the saved key.
        const std::exception_ptr error = runVoid(OpenRouter::checkKey("  sk-pasted \n"));
        // Status 200 leaves a null error, for which messageOf gives the empty string in the table.
        EXPECT_EQ(messageOf(error), QString::fromLatin1(c.message)) << c.status;
        const auto requests = server.requests();
        // Stops the test if the count is off, since requests[0] below needs an element.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/api/v1/auth/key");
        EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-pasted");
        EXPECT_EQ(requests[0].header("X-Title"), "Kestrin");
    }
}

TEST_F(OpenRouterTest, CheckKeyRefusesABlankKeyWithoutARequest)
{
    MockModelServer server;
    // Trimming leaves nothing of this key, so the call ends with a message before any connection
    // is made.
    EXPECT_EQ(messageOf(runVoid(OpenRouter::checkKey(" \n\t"))), "Paste your OpenRouter key first.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OpenRouterTest, CheckKeyPassesTransportFailuresOn)
{
    ScopedEnv env("KESTRIN_OPENROUTER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort()));
    const std::exception_ptr error = runVoid(OpenRouter::checkKey("sk-pasted"));
    // A refused connection arrives as a TransportError. The "Couldn't reach OpenRouter (HTTP ...)"
    // messages are for replies that did come, with a status.
    EXPECT_EQ(transportCodeOf(error), QNetworkReply::ConnectionRefusedError) << messageOf(error).toStdString();

    // The answer would come after 3000 ms, so the limit of 300 ms runs out first, with a wide
    // margin for a slow machine.
    MockModelServer slow({{"key", Mock::delayed(Mock::status(200), 3000)}});
    const std::exception_ptr timedOut = runVoid(OpenRouter::checkKey("sk-pasted", 300ms));
    EXPECT_EQ(transportCodeOf(timedOut), QNetworkReply::TimeoutError) << messageOf(timedOut).toStdString();
}

// --- Chat stream ----------------------------------------------------------

TEST_F(OpenRouterTest, StreamDeliversTextAndToolCallsWithSecretsRestored)
{
    SecretVault& vault = SecretVault::shared();
    const QString secret = QStringLiteral("correct-horse-battery-staple-42");
    // The tokens are needed before the server is set up, because its scripted reply has to contain
    // them just as a model would repeat them from the request.
    const QString token = vault.token(secret);
    const QString argsSecret = QStringLiteral("wifi-passphrase-9876");
    const QString argsToken = vault.token(argsSecret);

    // The fragments of two calls arrive mixed, and the call with index 1 begins first. They are
    // joined by index: index 0 gives "append_" + "note", index 1 gives "add_rem" + "inder". The
    // arguments are cut in the middle of a JSON value, so they can be parsed only once all the
    // pieces are joined.
    MockModelServer server(
        {{"chat", Mock::stream({
                      Mock::text("Hel"),
                      Mock::text("lo, the code is " + token + "."),
                      Mock::tool(1, "add_rem", "{\"title\":\"Call"),
                      Mock::tool(0, "append_", "{\"note\":1,"),
                      Mock::tool(1, "inder", " Ann\"}"),
                      Mock::tool(0, "note", "\"text\":\"pw " + argsToken + "\",\"list\":[\"" + argsToken + "\"]}"),
                  })}});
    // The secret in the description is there on purpose: the last check of this test expects it to
    // reach the service unchanged.
    const QJsonObject toolDef{{"type", "function"},
                              {"function", QJsonObject{{"name", "append_note"},
                                                       {"description", "Adds text " + secret},
                                                       {"parameters", QJsonObject{{"type", "object"}}}}}};
    const Drained d = drain(OpenRouter::stream(question("My password is " + secret + ". What is it?"), {toolDef}));
    ASSERT_FALSE(d.error) << messageOf(d.error).toStdString();

    // Six fragments become three events: two texts, then one event with both calls.
    ASSERT_EQ(d.events.size(), 3);
    EXPECT_EQ(d.pieces(), (QStringList{"Hel", "lo, the code is " + secret + "."}));
    ASSERT_TRUE(d.events.last().isTools());
    const QList<ToolCall> calls = d.events.last().tools;
    // Sorted by index, not by arrival, so append_note comes first although add_reminder began
    // earlier.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].name, "append_note");
    // Placeholders are restored in nested values too, here both in a string and inside a list.
    EXPECT_EQ(calls[0].arguments,
              (QJsonObject{{"note", 1}, {"text", "pw " + argsSecret}, {"list", QJsonArray{argsSecret}}}));
    EXPECT_EQ(calls[1].name, "add_reminder");
    EXPECT_EQ(calls[1].arguments, (QJsonObject{{"title", "Call Ann"}}));

    // The request: headers, and a body whose message texts went through the vault.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + testKey);
    EXPECT_EQ(r.header("X-Title"), "Kestrin");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    const QJsonObject body = r.json();
    // Searches the messages alone, because the tool definition in the same body does hold the
    // secret.
    EXPECT_FALSE(QJsonDocument(body.value("messages").toArray()).toJson().contains(secret.toUtf8()))
        << "a secret left the machine";
    EXPECT_EQ(body.value("model").toString(), "google/gemini-3.8-flash");
    EXPECT_EQ(body.value("stream"), QJsonValue(true));
    EXPECT_EQ(body.value("reasoning").toObject(), (QJsonObject{{"effort", "low"}}));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", "You answer from notes."}}));
    // The placeholder in the request is the one the vault gave out above: the same secret keeps
    // the same token, which is what lets a reply be restored.
    EXPECT_EQ(messages[1].toObject().value("content").toString(), "My password is " + token + ". What is it?");
    // Tool definitions are protocol: sent unchanged, secret and all.
    EXPECT_EQ(body.value("tools").toArray(), QJsonArray{toolDef});
}

TEST_F(OpenRouterTest, StreamRestoresAPlaceholderSplitAcrossEvents)
{
    const QString secret = QStringLiteral("split-secret-value-777");
    const QString token = SecretVault::shared().token(secret);
    const qsizetype cut = 4; // "{{se" | "cret_N}}"
    // Text that could begin a placeholder is held back until more arrives. The first event gives
    // "Your code is " and holds "{{se"; the second completes the token and gives the secret and "
    // ok". The third, "{{", gives nothing by itself, and the fourth completes it. The fifth gives
    // "end " and holds "{".
    MockModelServer server(
        {{"chat", Mock::stream({Mock::text("Your code is " + token.left(cut)), Mock::text(token.mid(cut) + " ok"),
                                Mock::text(token.left(2)), Mock::text(token.mid(2)), Mock::text("end {")})}});
    const Drained d = drain(OpenRouter::stream(question()));
    ASSERT_FALSE(d.error) << messageOf(d.error).toStdString();
    // The lone "{" at the very end comes with the final flush.
    EXPECT_EQ(d.pieces(), (QStringList{"Your code is ", secret + " ok", secret, "end ", "{"}));
    EXPECT_EQ(d.toolEvents(), 0);
}

TEST_F(OpenRouterTest, StreamSendsNoToolsKeyForAnEmptyList)
{
    MockModelServer server({{"chat", Mock::stream({Mock::text("ok")})}});
    const Drained d = drain(OpenRouter::stream(question()));
    ASSERT_FALSE(d.error);
    ASSERT_EQ(server.requests().size(), 1);
    // The key must be missing altogether. An empty "tools" array in the body would fail this
    // check.
    EXPECT_FALSE(server.requests()[0].json().contains("tools"));
}

TEST_F(OpenRouterTest, StreamReadsLinesTheWayTheServiceWritesThem)
{
    // One reply with many kinds of line. Comment and event lines, data that isn't a JSON object,
    // empty choices, null content and "data:" without a space give no text and don't stop the
    // stream. The error line is passed over too, since this reply does bring an answer; the next
    // test but one shows the same kind of line alone.
    MockModelServer server(
        {{"chat",
          Mock::stream({
              Mock::line(": keep-alive comment"),
              Mock::line("event: message"),
              Mock::line("data:{\"choices\":[{\"delta\":{\"content\":\"no space\"}}]}"),
              Mock::line("data: not json"),
              Mock::line("data: [1,2]"),
              Mock::line("data: {\"choices\":[]}"),
              Mock::line("data: {\"error\":{\"message\":\"mid-stream\"}}"),
              Mock::line("data: {\"choices\":[{\"delta\":{\"content\":null}}]}"),
              Mock::data(QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", "A"}}}}}}}),
              // "é" (C3 A9) cut between two network writes, with a CRLF line end.
              Mock::bytes("data: {\"choices\":[{\"delta\":{\"content\":\"caf\xc3"),
              Mock::pause(50),
              Mock::bytes("\xa9\"}}]}\r\n\r\n"),
              Mock::tool(-1, "no_", "{\"a\":"),
              Mock::tool(-1, "index", "1}"),
              Mock::tool(2, "cut_off", "{\"a\": 1"),
              Mock::doneLine(),
              Mock::text("after done"),
          })}});
    const Drained d = drain(OpenRouter::stream(question()));
    ASSERT_FALSE(d.error) << messageOf(d.error).toStdString();
    // "café" is whole because the bytes are joined into a line before they are decoded. Decoding
    // each network write by itself would break the "é". "after done" is missing, since reading
    // ends at "[DONE]".
    EXPECT_EQ(d.pieces(), (QStringList{"A", "café"}));
    ASSERT_EQ(d.toolEvents(), 1);
    const QList<ToolCall> calls = d.events.last().tools;
    // The two fragments with index -1 join into one call, which comes before the call with index
    // 2.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].name, "no_index");
    EXPECT_EQ(calls[0].arguments, (QJsonObject{{"a", 1}}));
    EXPECT_EQ(calls[1].name, "cut_off");
    // The arguments of this call lack the closing brace and can't be parsed. The call is still
    // delivered, with an empty object.
    EXPECT_TRUE(calls[1].arguments.isEmpty());
}

TEST_F(OpenRouterTest, StreamEndsNormallyWithoutDoneOrDataLines)
{
    const QJsonObject finished{
        {"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{}}, {"finish_reason", "stop"}}}}};
    // The replies are used up in order, one for each request, so the three drains below must stay
    // in this order: finish reason, neither end mark, and no event stream.
    MockModelServer server(
        {{"chat", QJsonArray{Mock::stream({Mock::text("partial {"), Mock::data(finished)}, /*done=*/false),
                             Mock::stream({Mock::text("partial {")}, /*done=*/false),
                             Mock::raw(200, "just some text\n", "text/event-stream")}}});
    // A finish reason ends the reply without "[DONE]": the held-back text is shown.
    const Drained d = drain(OpenRouter::stream(question()));
    ASSERT_FALSE(d.error) << messageOf(d.error).toStdString();
    EXPECT_EQ(d.pieces(), (QStringList{"partial ", "{"}));

    // Without either the reply was cut off: what was shown stays, the rest is dropped.
    const Drained cut = drain(OpenRouter::stream(question()));
    EXPECT_EQ(cut.pieces(), QStringList{"partial "});
    EXPECT_EQ(cut.transportCode(), QNetworkReply::RemoteHostClosedError) << messageOf(cut.error).toStdString();

    // A body that is no event stream at all is no answer: named, not shown empty.
    const Drained none = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(none.events.isEmpty());
    EXPECT_EQ(none.modelMessage(), "OpenRouter's reply couldn't be read (it wasn't the chat stream asked for), so "
                                   "there is no answer.");
}

// A 200 reply that holds no answer fails with its reason, whatever form the
// body takes, so no empty answer is ever shown as one.
TEST_F(OpenRouterTest, AReplyWithoutAnAnswerIsNamed)
{
    const QString unreadable =
        "OpenRouter's reply couldn't be read (it wasn't the chat stream asked for), so there is no answer.";
    // What separates the messages is whether anything could be read. Without one usable chunk the
    // reply is unreadable. A proper chunk without text, or "[DONE]", was read but holds nothing,
    // so the reply is empty. An error object that stands alone passes its own message on.
    const struct {
        const char* name;
        QJsonObject reply;
        QString message;
    } cases[] = {
        {"a web page", Mock::raw(200, "<html><body>Bad gateway</body></html>", "text/html"), unreadable},
        {"JSON cut short", Mock::raw(200, "{\"choices\": [{\"delta\"", "application/json"), unreadable},
        {"broken data lines", Mock::stream({Mock::line("data: {\"choices\": [{\"del"), Mock::line("data: [1,2]")}),
         unreadable},
        {"chunks of the wrong shape", Mock::stream({Mock::data(QJsonObject{{"choices", QJsonArray{1, 2}}})}),
         unreadable},
        {"an error object alone",
         Mock::stream({Mock::line("data: {\"error\":{\"message\":\"Provider returned error\"}}")}),
         "OpenRouter: Provider returned error"},
        {"[DONE] alone", Mock::stream({}), "The model returned an empty reply."},
        {"a chunk with no text",
         Mock::stream({Mock::data(
             QJsonObject{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{}}, {"finish_reason", "stop"}}}}})}),
         "The model returned an empty reply."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockModelServer server({{"chat", c.reply}});
        // Forgets the trouble noted by the case before, so that the check at the end of the loop
        // depends on this reply alone.
        ServiceTrouble::clear();
        const Drained d = drain(OpenRouter::stream(question()));
        EXPECT_TRUE(d.events.isEmpty());
        EXPECT_EQ(d.modelMessage(), c.message);
        // The same kind is noted for each of these replies, also where the message speaks of an
        // empty reply or repeats the service's error.
        EXPECT_EQ(ServiceTrouble::first().kind, ServiceTrouble::Kind::unreadable);
    }
}

TEST_F(OpenRouterTest, StreamFailsWithStatusAndBodyBeforeAnyText)
{
    // Longer than the 300 characters of the body that a message may show, so the cut is sure to be
    // reached.
    const QString longMessage = QString(400, QLatin1Char('x'));
    const QByteArray errorJson =
        QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 429}, {"message", longMessage}}}}).toJson();
    MockModelServer server(
        {{"chat", QJsonArray{Mock::raw(500, "line one\nline two\r\n"), Mock::raw(429, errorJson, "application/json"),
                             Mock::raw(401, "{\"error\":\"bad key " + testKey.toUtf8() + "\"}")}}});

    const Drained first = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(first.events.isEmpty());
    // Line breaks are removed, not turned into spaces, so "one" and "line" run together.
    EXPECT_EQ(first.modelMessage(), "OpenRouter 500: line oneline two");

    const Drained second = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(second.events.isEmpty());
    QString joined = QString::fromUtf8(errorJson);
    // toJson() writes indented text over several lines. The breaks have to go before the cut to
    // 300, or the expected text would count characters that the message doesn't contain. The
    // indentation itself stays.
    joined.remove('\n');
    EXPECT_EQ(second.modelMessage(), "OpenRouter 429: " + joined.left(300));

    // The key never shows in a message, even when the service echoes it.
    const Drained third = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(third.modelMessage().startsWith("OpenRouter 401: ")) << third.modelMessage().toStdString();
    EXPECT_FALSE(third.modelMessage().contains(testKey));
}

TEST_F(OpenRouterTest, StreamWithoutAKeySendsNothing)
{
    // Takes back the key that SetUp stored.
    KeyStore::save("");
    MockModelServer server;
    const Drained d = drain(OpenRouter::stream(question()));
    EXPECT_EQ(d.modelMessage(), "Add your OpenRouter API key in Settings (Ctrl+,).");
    EXPECT_TRUE(d.events.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(OpenRouterTest, StreamToAnUnreachableServerFailsWithTheTransportError)
{
    ScopedEnv env("KESTRIN_OPENROUTER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort()));
    const Drained d = drain(OpenRouter::stream(question()));
    EXPECT_TRUE(d.events.isEmpty());
    // Nothing arrived, yet this is no empty reply: the refused connection is reported as what it
    // is.
    EXPECT_EQ(d.transportCode(), QNetworkReply::ConnectionRefusedError) << messageOf(d.error).toStdString();
}

TEST_F(OpenRouterTest, StreamGivesUpOnASilentServer)
{
    // Silent before answering, then silent in the middle of the stream.
    MockModelServer server(
        {{"chat", QJsonArray{Mock::delayed(Mock::stream({Mock::text("late")}), 4000),
                             Mock::stream({Mock::text("first"), Mock::pause(4000), Mock::text("never")})}}});
    const Drained before = drain(OpenRouter::stream(question(), {}, 400ms));
    EXPECT_TRUE(before.events.isEmpty());
    EXPECT_EQ(before.transportCode(), QNetworkReply::TimeoutError) << messageOf(before.error).toStdString();
    EXPECT_EQ(messageOf(before.error), "transport: The request timed out.");

    const Drained during = drain(OpenRouter::stream(question(), {}, 400ms));
    // Text that arrived before the timeout was already handed out and stays valid. The error
    // follows it.
    EXPECT_EQ(during.pieces(), QStringList{"first"});
    EXPECT_EQ(during.transportCode(), QNetworkReply::TimeoutError) << messageOf(during.error).toStdString();
}

TEST_F(OpenRouterTest, BrokenStreamKeepsDeliveredTextAndDropsToolCalls)
{
    // The tool call is complete in itself, with "{}" as its arguments, but the reply never says
    // that it is over, so the call must not be acted on.
    MockModelServer server({{"chat", Mock::stream({Mock::text("Hello"), Mock::tool(0, "append_note", "{}"),
                                                   Mock::pause(50), Mock::cut()})}});
    const Drained d = drain(OpenRouter::stream(question()));
    EXPECT_EQ(d.pieces(), QStringList{"Hello"});
    EXPECT_EQ(d.toolEvents(), 0);
    // Asks for some transport error and leaves the code open.
    ASSERT_TRUE(d.transportCode().has_value()) << messageOf(d.error).toStdString();
}

// A reply cut off at any byte before it said it was over ("[DONE]" or a
// finish reason) ends with a transport error and never hands out its tool
// calls, whether or not the HTTP framing shows the cut.
TEST_F(OpenRouterTest, StreamCutAtAnyByteNeverDeliversToolCalls)
{
    // Builds one event as the service writes it: a data line and a blank line. The compact form
    // matters, because indented JSON would spread over several lines while the stream is read line
    // by line. The finish reason stands beside the delta, not inside it.
    auto chunk = [](const QJsonObject& delta, const char* finishReason = nullptr) {
        QJsonObject choice{{"delta", delta}};
        if (finishReason)
            choice.insert("finish_reason", finishReason);
        const QJsonObject c{{"choices", QJsonArray{choice}}};
        return "data: " + QJsonDocument(c).toJson(QJsonDocument::Compact) + "\n\n";
    };
    const QByteArray hel = chunk({{"content", "Hel"}});
    // Sent between the two texts, so many of the cuts below fall after the whole call has arrived.
    // Those are the ones that would give it away too early.
    const QByteArray call =
        chunk({{"tool_calls",
                QJsonArray{QJsonObject{
                    {"index", 0}, {"function", QJsonObject{{"name", "append_note"}, {"arguments", "{\"t\":1}"}}}}}}});
    const QByteArray lo = chunk({{"content", "lo"}});
    const QByteArray done = "data: [DONE]\n\n";
    const QByteArray finished = chunk(QJsonObject{}, "tool_calls");

    struct Case {
        const char* name;
        QByteArray response;
        // With "[DONE]" this is the position of the line plus its 12 characters, so a reply cut
        // right after the bracket counts as whole even without its line end.
        qsizetype endsAt; // the first cut that still holds the reply's end
        QList<qsizetype> cuts;
    };
    QList<Case> cases;
    {
        // The body ends where the connection ends: only the events tell a cut.
        const QByteArray response = CutStreamServer::closeDelimited(hel + call + lo + done);
        // Starts at 0, so the cuts also fall inside the status line and the headers.
        QList<qsizetype> cuts;
        for (qsizetype at = 0; at < response.size(); ++at)
            cuts.append(at);
        cases.append({"close-delimited, [DONE]", response, response.indexOf("data: [DONE]") + 12, cuts});
    }
    {
        const QByteArray response = CutStreamServer::closeDelimited(hel + call + lo + finished);
        QList<qsizetype> cuts;
        // Goes from the first event in steps of three bytes, as the case above has already cut
        // inside the headers.
        for (qsizetype at = response.indexOf(hel); at < response.size(); at += 3)
            cuts.append(at);
        // The last chunk ends in two newlines, so size - 2 is the point just after its closing
        // brace.
        cases.append({"close-delimited, finish reason", response, response.size() - 2, cuts});
    }
    {
        // Chunked: cut between chunks, inside one, and inside a size line.
        const QByteArray response = CutStreamServer::chunked({hel, call, lo, done});
        QList<qsizetype> cuts;
        // For "hel", at - 3 falls inside the size line: the event has 49 bytes, written as hex 31,
        // and the cut leaves just the "3". at + 5 is inside the event, size + 2 is after the line
        // end that closes the chunk, and size + 3 is one byte into the next size line. All of
        // these lie before endsAt, so the one whole reply of this case is the uncut one.
        for (const QByteArray& piece : {hel, call, lo}) {
            const qsizetype at = response.indexOf(piece);
            cuts << at - 3 << at + 5 << at + piece.size() + 2 << at + piece.size() + 3;
        }
        cases.append({"chunked", response, response.indexOf("data: [DONE]") + 12, cuts});
    }

    for (const Case& c : cases) {
        // The added -1 stands for no cut, so each response is also run to its end once.
        for (const qsizetype cut : c.cuts + QList<qsizetype>{-1}) {
            const bool whole = cut < 0 || cut >= c.endsAt;
            CutStreamServer server(c.response, cut);
            ASSERT_TRUE(server.isRunning());
            ScopedEnv env("KESTRIN_OPENROUTER_URL", server.url().toString().toUtf8());
            const Drained d = drain(OpenRouter::stream(question()));
            const std::string where = std::string(c.name) + ", cut at byte " + std::to_string(cut);
            // Qt sends the request again when the first connection closes before any reply.
            ASSERT_GE(server.requestCount(), 1) << where;
            // Holds for every cut: the text is "", "Hel" or "Hello", never a part out of order or
            // a piece of the protocol.
            ASSERT_TRUE(QStringLiteral("Hello").startsWith(d.texts())) << where;
            if (whole) {
                ASSERT_FALSE(d.error) << where << ": " << messageOf(d.error).toStdString();
                ASSERT_EQ(d.texts(), "Hello") << where;
                ASSERT_EQ(d.toolEvents(), 1) << where;
            } else if (cut >= c.response.indexOf(hel) + hel.size() - 2) {
                // A chunk arrived, the end did not: cut off.
                ASSERT_EQ(d.toolEvents(), 0) << where;
                ASSERT_TRUE(d.transportCode().has_value()) << where << ": " << messageOf(d.error).toStdString();
            } else if (d.transportCode()) {
                // The connection failed before a complete event, so there can't be any text yet.
                ASSERT_TRUE(d.events.isEmpty()) << where;
            } else {
                // Nothing of the reply arrived, or a piece of a line: named (an empty
                // reply, or one that couldn't be read), never an empty answer.
                ASSERT_TRUE(d.events.isEmpty()) << where;
                ASSERT_TRUE(d.modelMessage() == "The model returned an empty reply."
                            || d.modelMessage().startsWith("OpenRouter's reply couldn't be read"))
                    << where << ": " << messageOf(d.error).toStdString();
            }
        }
    }
}

TEST_F(OpenRouterTest, CancellingTheReaderAbortsTheRequest)
{
    QJsonArray events;
    // A hundred pieces with 50 ms between them take about five seconds, so the reply is still
    // running when the reader stops after two.
    for (int i = 0; i < 100; ++i)
        events.append(Mock::text(QString("piece %1 ").arg(i)));
    QJsonArray slow;
    for (const QJsonValue& e : events) {
        slow.append(e);
        slow.append(Mock::pause(50));
    }
    // Stands at the very end, where a cancelled reader must not get to.
    slow.append(Mock::tool(0, "append_note", "{}"));
    MockModelServer server({{"chat", Mock::stream(slow)}});

    const Drained d = drain(OpenRouter::stream(question()), /*cancelAfter=*/2);
    // Cancelling is a normal end for the reader, not a failure.
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.pieces(), (QStringList{"piece 0 ", "piece 1 "}));
    EXPECT_EQ(d.toolEvents(), 0);
    // Checked on the server's side: the connection was really given up, not merely left unread
    // while the reply went on.
    EXPECT_EQ(server.waitForOutcome(0), "client-gone");

    // Dropping the stream unread cancels it the same way.
    {
        AsyncStream<StreamEvent> dropped = OpenRouter::stream(question());
        // The request goes out although nothing has called next(). The count includes the request
        // of the first half, so 2 means this one has arrived and is running when the stream is
        // dropped.
        ASSERT_TRUE(server.waitForRequests(2));
        // The condition never holds, so this lets 200 ms pass with the reply under way. The stream
        // is destroyed at the end of the block.
        kestrin::test::waitUntil([] { return false; }, 200);
    }
    EXPECT_EQ(server.waitForOutcome(1), "client-gone");
}

// --- One-shot completions -------------------------------------------------

TEST_F(OpenRouterTest, CompleteReadsTheReplyShapes)
{
    const QString secret = QStringLiteral("one-shot-secret-5150");
    const QString token = SecretVault::shared().token(secret);
    struct Case {
        QJsonObject reply;
        // An entry with neither text nor message is the 402 reply, whose expected message is put
        // together in the loop.
        const char* text;    // expected text, when it succeeds
        const char* message; // expected ModelError message, when it fails
    };
    // The two text parts are joined into "Hello", and the image part between them is skipped.
    const QJsonArray parts{QJsonObject{{"type", "text"}, {"text", "Hel"}},
                           QJsonObject{{"type", "image_url"}, {"image_url", QJsonObject{{"url", "data:"}}}},
                           QJsonObject{{"type", "text"}, {"text", "lo"}}};
    const QString longDetail = QString(250, QLatin1Char('d'));
    // An empty string is a valid answer, but null, a number or missing content is not. For error
    // replies, the detail comes from the message in the error object. HTML or an "error" that
    // isn't an object leaves nothing after the status. Status 413 has a sentence of its own.
    const Case cases[] = {
        {Mock::content("Plain text"), "Plain text", nullptr},
        {Mock::content(parts), "Hello", nullptr},
        {Mock::content(""), "", nullptr},
        {Mock::content(QJsonValue::Null), nullptr, "The model returned an empty reply."},
        {Mock::content(42), nullptr, "The model returned an empty reply."},
        {Mock::json(200, QJsonObject{{"choices", QJsonArray{}}}), nullptr, "The model returned an empty reply."},
        {Mock::json(200, QJsonObject{{"choices", QJsonArray{QJsonObject{}}}}), nullptr,
         "The model returned an empty reply."},
        {Mock::raw(200, "not json"), nullptr, "The model returned an empty reply."},
        {Mock::status(413, "Payload too large"), nullptr,
         "That recording is too large to send. Try a shorter dictation."},
        {Mock::status(402, longDetail), nullptr, nullptr},
        {Mock::raw(500, "<html>oops</html>"), nullptr, "OpenRouter 500: "},
        {Mock::json(503, QJsonObject{{"error", "text, not an object"}}), nullptr, "OpenRouter 503: "},
    };
    QJsonArray replies;
    for (const Case& c : cases)
        replies.append(c.reply);
    // Added last, so it answers the request made after the loop. The loop must send exactly one
    // request for each case, or the replies would no longer match.
    replies.append(Mock::content("The code is " + token));
    MockModelServer server({{"chat", replies}});

    for (const Case& c : cases) {
        const auto [text, error] =
            run(OpenRouter::complete({QJsonObject{{"role", "user"}, {"content", "hi"}}}, "x/model", {}, 10s));
        const QString label = QJsonDocument(c.reply).toJson(QJsonDocument::Compact);
        if (c.text) {
            // A failure is turned into text, so the report shows the error's message instead of a
            // missing value.
            EXPECT_EQ(text.value_or("<failed: " + messageOf(error) + ">"), QString::fromUtf8(c.text))
                << label.toStdString();
        } else if (c.message) {
            EXPECT_EQ(messageOf(error), QString::fromUtf8(c.message)) << label.toStdString();
        } else {
            // The detail has 250 characters and is cut to 200, a shorter limit than the 300 of the
            // stream.
            EXPECT_EQ(messageOf(error), "OpenRouter 402: " + longDetail.left(200));
        }
    }
    const auto [restored, error] =
        run(OpenRouter::complete({QJsonObject{{"role", "user"}, {"content", "hi"}}}, "x/model", {}, 10s));
    EXPECT_EQ(restored.value_or(""), "The code is " + secret) << messageOf(error).toStdString();
}

TEST_F(OpenRouterTest, CompleteSendsModelMessagesAndTemperatureOnlyWhenGiven)
{
    const QString secret = QStringLiteral("complete-body-secret-31337");
    const QString token = SecretVault::shared().token(secret);
    MockModelServer server({{"chat", Mock::content("ok")}});
    // The secret is in both parts: in the text it must be replaced, in the audio data it must not,
    // since changed data would no longer be the recording.
    const QJsonObject message{
        {"role", "user"},
        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Note: " + secret}},
                               QJsonObject{{"type", "input_audio"},
                                           {"input_audio", QJsonObject{{"data", secret}, {"format", "m4a"}}}}}}};
    // 0.0 is a real setting and has to be sent. A test for a value that isn't zero would drop it,
    // so the two calls tell zero from not given.
    ASSERT_FALSE(run(OpenRouter::complete({message}, "openai/gpt-x", 0.0, 10s)).second);
    ASSERT_FALSE(run(OpenRouter::complete({message}, "openai/gpt-x", std::nullopt, 10s)).second);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject withTemperature = requests[0].json();
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + testKey);
    EXPECT_EQ(requests[0].header("X-Title"), "Kestrin");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(withTemperature.value("model").toString(), "openai/gpt-x");
    EXPECT_EQ(withTemperature.value("reasoning").toObject(), (QJsonObject{{"effort", "low"}}));
    ASSERT_TRUE(withTemperature.contains("temperature"));
    EXPECT_EQ(withTemperature.value("temperature").toDouble(-1), 0.0);
    EXPECT_FALSE(withTemperature.contains("stream"));
    EXPECT_FALSE(withTemperature.contains("tools"));
    const QJsonArray content = withTemperature.value("messages").toArray()[0].toObject().value("content").toArray();
    EXPECT_EQ(content[0].toObject().value("text").toString(), "Note: " + token);
    // Audio is protocol: sent as it is.
    EXPECT_EQ(content[1].toObject().value("input_audio").toObject().value("data").toString(), secret);

    EXPECT_FALSE(requests[1].json().contains("temperature"));
}

TEST_F(OpenRouterTest, CompleteFailuresBeforeAndDuringTheRequest)
{
    {
        // The block gives this part a server of its own, which is gone before the slow one starts.
        KeyStore::save("");
        MockModelServer server;
        const auto [text, error] = run(OpenRouter::complete({}, "x/model", {}, 10s));
        EXPECT_EQ(messageOf(error), "Add your OpenRouter API key in Settings (Ctrl+,).");
        EXPECT_TRUE(server.requests().isEmpty());
        // The second half needs a key again, or it would stop at the same message before it could
        // time out.
        KeyStore::save(testKey);
    }
    MockModelServer slow({{"chat", Mock::delayed(Mock::content("late"), 3000)}});
    const auto [text, error] = run(OpenRouter::complete({}, "x/model", {}, 300ms));
    EXPECT_EQ(transportCodeOf(error), QNetworkReply::TimeoutError) << messageOf(error).toStdString();
}

// --- Text replies ---------------------------------------------------------

TEST_F(OpenRouterTest, ReplyJoinsTextPiecesAndIgnoresToolCalls)
{
    // The stream ends with a tool call, which reply() must neither turn into text nor treat as a
    // failure.
    MockModelServer server(
        {{"chat", Mock::stream({Mock::text("Hel"), Mock::text("lo"), Mock::tool(0, "append_note", "{}")})}});
    const auto [text, error] = run(OpenRouter::reply(question()));
    EXPECT_EQ(text.value_or("<failed: " + messageOf(error) + ">"), "Hello");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests()[0].json().contains("tools"));
}

TEST_F(OpenRouterTest, ReplyThrowsTheStreamsErrorAndNoText)
{
    MockModelServer server({{"chat", QJsonArray{Mock::stream({Mock::text("Hel"), Mock::pause(50), Mock::cut()}),
                                                Mock::raw(413, "too big")}}});
    const auto [text, error] = run(OpenRouter::reply(question()));
    // "Hel" did arrive, but reply() gives no part of an answer: it is the whole text or an error.
    // The stream itself would have kept the piece.
    EXPECT_FALSE(text.has_value());
    EXPECT_TRUE(transportCodeOf(error).has_value()) << messageOf(error).toStdString();

    // A 413 on the stream is the service's status line, not the recording message.
    const auto [none, tooLarge] = run(OpenRouter::reply(question()));
    EXPECT_EQ(messageOf(tooLarge), "OpenRouter 413: too big");
}

TEST_F(OpenRouterTest, TextStreamDeliversPiecesAndCancelsItsInnerStream)
{
    // Sixty pieces at 50 ms each last about three seconds, so the request is still open when the
    // reader cancels.
    QJsonArray slow;
    for (int i = 0; i < 60; ++i) {
        slow.append(Mock::text(QString::number(i)));
        slow.append(Mock::pause(50));
    }
    MockModelServer server({{"chat", Mock::stream(slow)}});
    // The stream is a by-value parameter, so it is moved into the coroutine and lives as long as
    // the task. The lambda captures nothing, so the coroutine doesn't depend on the lambda object.
    // As in drainTask, the loop runs on after cancel(), and a third piece would show up in the
    // list.
    auto readTwo = [](AsyncStream<QString> pieces) -> QCoro::Task<QStringList> {
        QStringList got;
        while (std::optional<QString> p = co_await pieces.next()) {
            got.append(*p);
            if (got.size() == 2)
                pieces.cancel();
        }
        co_return got;
    };
    EXPECT_EQ(kestrin::test::await(readTwo(OpenRouter::textStream(question()))), (QStringList{"0", "1"}));
    // Shows that cancelling the stream of strings reaches the request beneath it and closes the
    // connection.
    EXPECT_EQ(server.waitForOutcome(0), "client-gone");
}
