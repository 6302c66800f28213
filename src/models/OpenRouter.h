// The client of the OpenRouter service: the key check, the streamed chat
// completion with tools, one-shot completions and plain text replies.
//
// Every request carries "Authorization: Bearer <key>" and "X-Title: Kestrin";
// every body passes through the secret vault as a whole before it is sent, and
// every text that comes back has the vault's placeholders restored. Failures
// the user should read are ModelError with a finished sentence; transport
// failures are TransportError with the network layer's own message.
//
// The coroutines resume on the calling thread's event loop; call them from a
// thread that runs one (normally the main thread).
#pragma once

#include "models/AsyncStream.h"
#include "models/ChatMessage.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kestrin::OpenRouter {

using namespace std::chrono_literals;

// The service's address. KESTRIN_OPENROUTER_URL replaces it (tests, offline
// demos) when it is https, or http on a loopback address; the key goes
// wherever this points, so any other value throws ModelError and the request
// is never sent.
inline constexpr const char* serviceURL = "https://openrouter.ai";
QUrl baseURL();
// The override rule on its own: the accepted address, or nothing.
std::optional<QUrl> acceptedOverride(const QString& value);
// `path` (beginning with "/") under the base address; throws as baseURL().
QUrl endpoint(const QString& path);

inline constexpr std::chrono::milliseconds checkKeyTimeout = 15s;
inline constexpr std::chrono::milliseconds streamTimeout = 60s;

// One tool call of a streamed reply: its name as sent, and its arguments
// object with placeholders restored (empty when the text was not an object).
struct ToolCall {
    QString name;
    QJsonObject arguments;

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// What the stream delivers: a piece of text (never empty), or, at most once
// and last, every tool call of the reply in index order.
struct StreamEvent {
    enum class Kind { Text, Tools };
    Kind kind = Kind::Text;
    QString text;
    QList<ToolCall> tools;

    static StreamEvent makeText(QString t) { return {Kind::Text, std::move(t), {}}; }
    static StreamEvent makeTools(QList<ToolCall> calls) { return {Kind::Tools, {}, std::move(calls)}; }
    bool isText() const { return kind == Kind::Text; }
    bool isTools() const { return kind == Kind::Tools; }
};

// Tests `key` (not the stored one) against /api/v1/auth/key. Returns on 200;
// throws ModelError "Paste your OpenRouter key first." for a blank key (nothing
// sent), "OpenRouter rejected that key. Check that you copied all of it." for
// 401 and 403, "Couldn't reach OpenRouter (HTTP <status>)." otherwise, or the
// TransportError.
QCoro::Task<void> checkKey(QString key, std::chrono::milliseconds timeout = checkKeyTimeout);

// The streamed chat completion with the chat model (Prefs::model) and the
// stored key. `tools` are function-tool definitions, sent unchanged (no
// "tools" key when empty). `idleTimeout` ends a request that receives nothing
// for that long. Creating the stream never fails; every failure, the missing
// key included, is the sequence's error.
AsyncStream<StreamEvent> stream(QList<ChatMessage> messages, QList<QJsonObject> tools = {},
                                std::chrono::milliseconds idleTimeout = streamTimeout);

// A one-shot completion: `messages` are sent as given (text or content
// parts), with `model`, and `temperature` only when given. Returns the reply
// text with placeholders restored.
QCoro::Task<QString> complete(QList<QJsonObject> messages, QString model, std::optional<double> temperature,
                              std::chrono::milliseconds timeout);

// The text pieces of a streamed completion without tools.
AsyncStream<QString> textStream(QList<ChatMessage> messages, std::chrono::milliseconds idleTimeout = streamTimeout);

// The whole text of textStream, or its first error.
QCoro::Task<QString> reply(QList<ChatMessage> messages, std::chrono::milliseconds idleTimeout = streamTimeout);

} // namespace kestrin::OpenRouter
