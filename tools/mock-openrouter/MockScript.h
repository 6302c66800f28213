// The scripted replies of the mock model service, and how each one is turned
// into bytes on the wire. A script is one JSON object with a list of replies
// per endpoint, used in order (the last one repeats):
//
//   "chat": POST /api/v1/chat/completions    "key": GET /api/v1/auth/key
//   "zid":  POST /api/v1/systemone
//   "acceptedKeys": keys the key check accepts when "key" has no reply
//
// A reply: "status" (200), "headers", "delayMs" (before anything is sent),
// "holdUntil" (sent only once that many requests have arrived in all), and
// one body: "body" (text as is), "json" (any value), "content" (a one-shot
// completion whose message content is this value, null included), "events"
// (a streamed completion), or for the Zid endpoint "answers" / "defaults" /
// "rules" (answers computed from the questions received). A reply with a
// "match" object ("model", "tools", "stream", "lastUserContains") answers only
// requests that hold all it names, before the replies in order. See README.md.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace mock {

// One piece of a streamed body: bytes to send, a pause, or a cut connection.
struct Chunk {
    enum class Kind { Bytes, Pause, Break };
    Kind kind = Kind::Bytes;
    QByteArray bytes;
    int pauseMs = 0;
};

// A reply ready to send.
struct Reply {
    int status = 200;
    int delayMs = 0;
    int holdUntil = 0; // requests that must have arrived (in all) before it is sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool streamed = false;
    bool repeat = false; // the chunks over and over, until the client goes
    QList<Chunk> chunks;
};

class Script {
public:
    // Parses the script text; an error message when it is not usable.
    static std::optional<Script> parse(const QByteArray& json, QString* error);

    // The reply specification for the next request to `endpoint` ("chat",
    // "key", "zid") whose body is `requestBody`, or nothing when the script
    // has none for it. Routed replies (with "match") whose match holds come
    // first, each once and the last again; then the others in order, the last
    // repeating.
    std::optional<QJsonObject> next(const QString& endpoint, const QByteArray& requestBody = {});

    QStringList acceptedKeys() const { return acceptedKeys_; }

private:
    QMap<QString, QJsonArray> replies_;
    QMap<QString, int> used_;
    QMap<QString, QSet<int>> spent_; // routed replies already given
    QStringList acceptedKeys_;
};

// Whether a chat request (its JSON body) holds everything `match` names:
// "model" (equal), "tools" (true: a non-empty tools list; false: none),
// "stream" (the request's stream flag), "lastUserContains" (a text inside the
// last user message, its text parts joined).
bool matches(const QJsonObject& match, const QJsonObject& request);
// The text of the last message whose role is "user"; empty when none.
QString lastUserText(const QJsonObject& request);

// Builds the bytes of a reply from its specification; `requestBody` serves
// the computed Zid answers.
Reply buildReply(const QJsonObject& spec, const QByteArray& requestBody);

// The server-sent event lines of one stream item.
QList<Chunk> eventChunks(const QJsonValue& item);

// Zid answers for every question of a request, from "answers", "rules" and
// "defaults" (noul 0.5 and even choices when nothing else is said). A rule
// gives its "answer" to a question whose JSON "contains" a text, or that is
// "about" a state item (the one whose "ref" is the question's key) holding it.
QJsonObject zidAnswers(const QJsonObject& spec, const QByteArray& requestBody);

} // namespace mock
