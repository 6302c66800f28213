// Runs the mock model service (tools/mock-openrouter) for one test: on a free
// loopback port, with a script of replies per endpoint, pointing the program's
// OpenRouter address (KESTRIN_OPENROUTER_URL) at itself until it stops, and
// reading back the requests it received.
//
//   MockModelServer server({{"chat", Mock::stream({Mock::text("Hel"), Mock::text("lo")})}});
//   ... run the code under test ...
//   EXPECT_EQ(server.requests().size(), 1);
//
// Script keys: "chat" (/api/v1/chat/completions), "key" (/api/v1/auth/key),
// "zid" (/api/v1/systemone), each one reply or a list used in order (the last
// repeats), and "acceptedKeys". The builders in `Mock` make the replies.
// Requests sent at once are answered by what they hold rather than by order
// with `Mock::when`:
//
//   MockModelServer server({{"chat", QJsonArray{
//       Mock::when({{"tools", true}}, Mock::stream({Mock::tool(0, "search", "{}")})),
//       Mock::when({{"lastUserContains", "Suggest"}}, Mock::content("[]"))}}});
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrin::test {

// One request the server received, with how its streamed reply ended.
struct RecordedRequest {
    int index = -1;
    QString method;
    QString path;
    QMap<QString, QString> headers; // names lower-cased
    QByteArray body;
    // For streamed replies: "completed", "client-gone" (the client closed the
    // connection) or "broken" (the script cut it); empty until it ends.
    QString outcome;

    QString header(const QString& name) const { return headers.value(name.toLower()); }
    QJsonObject json() const; // the body as a JSON object (empty when it is not one)
};

class MockModelServer {
public:
    // Starts the server with `script`; with `becomeService` it also sets
    // KESTRIN_OPENROUTER_URL to its address (restored on stop).
    explicit MockModelServer(const QJsonObject& script = {}, bool becomeService = true);
    ~MockModelServer();
    MockModelServer(const MockModelServer&) = delete;
    MockModelServer& operator=(const MockModelServer&) = delete;

    bool isRunning() const;
    QUrl url() const; // http://127.0.0.1:<port>
    int port() const { return port_; }
    QString errorText() const { return error_; } // why it did not start
    void stop();

    // Every request so far, in arrival order; or those to one path.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& path) const;
    // Waits (running the event loop) until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 10000) const;
    // Waits until the streamed reply of request `index` has ended; its outcome.
    QString waitForOutcome(int index, int timeoutMs = 10000) const;

private:
    std::unique_ptr<QProcess> process_;
    QString dir_;
    std::unique_ptr<QTemporaryDir> tmp_;
    int port_ = 0;
    QString error_;
    bool service_ = false;
    std::optional<QByteArray> previousURL_;
};

// Builders for the script's replies.
namespace Mock {

// A streamed chat completion: text pieces, tool-call fragments, pauses, cuts.
// "data: [DONE]" ends it unless `done` is false.
QJsonObject stream(const QJsonArray& events, bool done = true);
// Stream items.
QJsonValue text(const QString& piece);
QJsonObject tool(int index, const QString& name, const QString& arguments); // index < 0: no "index" key
QJsonObject pause(int ms);
QJsonObject cut();                        // close the connection here, body unfinished
QJsonObject doneLine();                   // "data: [DONE]" here
QJsonObject line(const QString& raw);     // one raw line as written
QJsonObject bytes(const QByteArray& raw); // raw bytes, no line break added
QJsonObject data(const QJsonValue& payload);

// A one-shot completion whose message content is `content` (text, parts or null).
QJsonObject content(const QJsonValue& content);
// Any status with the service's error object {"error": {"message": ...}}.
QJsonObject status(int code, const QString& message = QStringLiteral("Mock error"));
// Any status with a body as given.
QJsonObject raw(int code, const QByteArray& body, const QString& contentType = QStringLiteral("text/plain"));
QJsonObject json(int code, const QJsonValue& body);
// Waits `ms` before answering at all.
QJsonObject delayed(QJsonObject reply, int ms);
// Answers only once `requests` requests have arrived in all (this one
// included): requests that must be out at the same time, without a clock.
QJsonObject heldUntil(QJsonObject reply, int requests);
// `reply` given only to requests that hold everything `match` names:
// "model" (the model asked for), "tools" (true: the request offers tools;
// false: none), "stream" (the request's stream flag), "lastUserContains" (a
// text in the last user message). Such replies come before those without a
// match: the first unused one that holds, else the last that holds again.
QJsonObject when(const QJsonObject& match, QJsonObject reply);

// Zid replies: explicit answers by question key, and defaults for the rest
// ({"noul": p} and/or {"choice": {label: p}}).
QJsonObject zid(const QJsonObject& answers, const QJsonObject& defaults = {});
QJsonObject noul(double probability);
QJsonObject choice(const QJsonObject& probabilities);

} // namespace Mock

} // namespace kestrin::test
