// The OpenRouter client: requests, the key check, the chat stream's producing
// task, one-shot completions and text replies.
#include "models/OpenRouter.h"

#include "base/network/Network.h"
#include "text/Graphemes.h"
#include "privacy/SecretVault.h"
#include "models/ChatStreamReader.h"
#include "models/KeyStore.h"
#include "models/ModelError.h"
#include "models/Prefs.h"
#include "models/ServiceTrouble.h"
#include "models/TransportError.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace kestrin::OpenRouter {

namespace {

const QString missingKeyMessage = QStringLiteral("Add your OpenRouter API key in Settings (Ctrl+,).");

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Replies are deleted on their own thread's event loop, after any signal
// that is still being delivered for them.
struct ReplyDeleter {
    void operator()(QNetworkReply* r) const
    {
        if (r)
            r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Suspends until the reply has bytes to read or has finished.
struct ReplyActivity {
    QNetworkReply* reply;
    QMetaObject::Connection readyRead;
    QMetaObject::Connection finished;

    bool await_ready() const noexcept { return reply->bytesAvailable() > 0 || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto resume = [this, h] {
            QObject::disconnect(readyRead);
            QObject::disconnect(finished);
            h.resume();
        };
        readyRead = QObject::connect(reply, &QIODevice::readyRead, reply, resume);
        finished = QObject::connect(reply, &QNetworkReply::finished, reply, resume);
    }
    void await_resume() const noexcept {}
};

// Suspends until the reply has finished.
struct ReplyFinished {
    QNetworkReply* reply;
    QMetaObject::Connection finished;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        finished = QObject::connect(reply, &QNetworkReply::finished, reply, [this, h] {
            QObject::disconnect(finished);
            h.resume();
        });
    }
    void await_resume() const noexcept {}
};

bool hasStatus(QNetworkReply* reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }

// The most a streamed reply may take in all, however steadily it sends.
constexpr std::chrono::milliseconds kStreamOverallLimit = std::chrono::minutes(10);

// The request's transfer timeout ends a reply that sends nothing; a reply
// that never stops sending (an endless stream, keep-alive comments, a body
// that never ends) is ended here after `limit` in all. Either abort reads as
// the timeout it is (Transport::errorOf).
void limitOverall(QNetworkReply* reply, std::chrono::milliseconds limit)
{
    QTimer::singleShot(limit, reply, [reply] {
        if (!reply->isFinished())
            reply->abort();
    });
}

// Notes why a request gave no answer, for the line that explains local results.
void noteTrouble(QNetworkReply* reply, bool cancelledByUs)
{
    if (Transport::isFailure(reply->error())) {
        const TransportError error = Transport::errorOf(reply, cancelledByUs);
        ServiceTrouble::noteTransport(error.code(), error.isTimeout(), reply->url().host(), error.message());
        return;
    }
    ServiceTrouble::noteStatus(Transport::statusOf(reply));
}

// A reply of status 200 that held no answer, named rather than shown as an
// empty one.
const QString emptyReplyMessage = QStringLiteral("The model returned an empty reply.");
const QString unreadableReplyMessage =
    QStringLiteral("OpenRouter's reply couldn't be read (it wasn't the chat stream asked for), so there is no answer.");

QNetworkRequest makeRequest(const QString& path, const QString& key, std::chrono::milliseconds timeout, bool json)
{
    QNetworkRequest request(endpoint(path));
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("X-Title", "Kestrin");
    if (json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(timeout.count()));
    // The key must not follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// Runs `work` on the worker pool and resumes the awaiting coroutine on its own
// thread's event loop with the result.
template <typename Work> struct OnWorkerPool {
    using Result = std::invoke_result_t<Work>;
    Work work;
    std::optional<Result> result;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto* home = new QObject; // lives on the awaiting thread
        QThreadPool::globalInstance()->start([this, h, home] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                home,
                [h, home] {
                    home->deleteLater();
                    h.resume();
                },
                Qt::QueuedConnection);
        });
    }
    Result await_resume()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
};

// The body as sent: through the vault as a whole, then compact JSON. The vault
// pass scans every text, which for a large context is real work, so it runs
// on the worker pool.
QCoro::Task<QByteArray> sealBody(QJsonObject body)
{
    auto work = [body = std::move(body)] {
        const QJsonValue redacted = SecretVault::shared().redactJSON(QJsonValue(body));
        return QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact);
    };
    // A named awaiter: GCC 12 destroys some temporaries of a co_await
    // expression twice.
    OnWorkerPool<decltype(work)> onPool{std::move(work), std::nullopt, nullptr};
    QByteArray sealed = co_await onPool;
    co_return sealed;
}

// An error text from the service must never show the key itself.
QString withoutKey(QString text, const QString& key)
{
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("[redacted key]"));
    return text;
}

QJsonObject reasoningLow() { return QJsonObject{{QStringLiteral("effort"), QStringLiteral("low")}}; }

QCoro::Task<void> produceStream(std::shared_ptr<AsyncStream<StreamEvent>::Channel> channel, QList<ChatMessage> messages,
                                QList<QJsonObject> tools, std::chrono::milliseconds idleTimeout)
{
    try {
        const QString key = KeyStore::load();
        if (key.isEmpty())
            throw ModelError(missingKeyMessage);

        QJsonArray messageArray;
        for (const ChatMessage& m : messages)
            messageArray.append(m.toJson());
        QJsonObject body{{QStringLiteral("model"), Prefs::model()},
                         {QStringLiteral("stream"), true},
                         {QStringLiteral("reasoning"), reasoningLow()},
                         {QStringLiteral("messages"), messageArray}};
        if (!tools.isEmpty()) {
            QJsonArray toolArray;
            for (const QJsonObject& t : tools)
                toolArray.append(t);
            body.insert(QStringLiteral("tools"), toolArray);
        }
        const QByteArray payload = co_await sealBody(std::move(body));
        if (channel->isCancelled())
            co_return;

        ReplyPtr reply(Network::shared().post(
            makeRequest(QStringLiteral("/api/v1/chat/completions"), key, idleTimeout, true), payload));
        QNetworkReply* r = reply.get();
        limitOverall(r, kStreamOverallLimit);
        // Keep-alive comments are bytes but no answer: a stream that gives no
        // event for the idle time is ended as one that sends nothing.
        QElapsedTimer sinceEvent;
        sinceEvent.start();
        // The reader stopping aborts the request; the flag tells that abort
        // apart from the one the time limit makes.
        auto cancelledByUs = std::make_shared<bool>(false);
        channel->onCancel([guard = QPointer<QNetworkReply>(r), cancelledByUs] {
            *cancelledByUs = true;
            if (guard)
                guard->abort();
        });

        ChatStreamReader reader;
        QByteArray errorBody;
        bool delivered = false;
        for (;;) {
            ReplyActivity activity{r, {}, {}};
            co_await activity;
            if (channel->isCancelled())
                co_return;
            const bool finished = r->isFinished();
            // An aborted reply (the time limit) is closed and has nothing to read.
            const QByteArray bytes = r->isOpen() ? r->readAll() : QByteArray();
            if (hasStatus(r) && Transport::statusOf(r) != 200) {
                errorBody += bytes;
                if (!finished)
                    continue;
                noteTrouble(r, *cancelledByUs);
                if (Transport::isFailure(r->error()))
                    throw Transport::errorOf(r, *cancelledByUs);
                // The body's lines joined without their line breaks.
                QString text = QString::fromUtf8(errorBody);
                text.remove(QLatin1Char('\r'));
                text.remove(QLatin1Char('\n'));
                throw ModelError(QStringLiteral("OpenRouter %1: %2")
                                     .arg(Transport::statusOf(r))
                                     .arg(text::graphemePrefix(withoutKey(text, key), 300)));
            }
            for (StreamEvent& e : reader.feed(bytes)) {
                sinceEvent.restart();
                delivered = true;
                if (!channel->push(std::move(e)))
                    co_return;
            }
            if (reader.done())
                break;
            if (finished) {
                noteTrouble(r, *cancelledByUs);
                if (Transport::isFailure(r->error()))
                    throw Transport::errorOf(r, *cancelledByUs);
                break;
            }
            if (sinceEvent.elapsed() > idleTimeout.count()) {
                r->abort();
                ServiceTrouble::note(ServiceTrouble::Kind::noAnswer);
                throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
            }
        }
        channel->onCancel(nullptr);
        // Lines after "[DONE]" are not read: the request ends here.
        if (!r->isFinished())
            r->abort();
        for (StreamEvent& e : reader.finish()) {
            delivered = true;
            if (!channel->push(std::move(e)))
                co_return;
        }
        // Qt can end a truncated reply without an error; a reply that never
        // said it was over was cut off all the same.
        if (reader.cutOff()) {
            ServiceTrouble::note(ServiceTrouble::Kind::cutOff);
            throw TransportError(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
        }
        // A reply with nothing in it is no answer: whoever shows it says why.
        if (!delivered) {
            ServiceTrouble::note(ServiceTrouble::Kind::unreadable, 200);
            if (!reader.serviceError().isEmpty())
                throw ModelError(QStringLiteral("OpenRouter: ")
                                 + text::graphemePrefix(withoutKey(reader.serviceError(), key), 300));
            throw ModelError(reader.unreadable() ? unreadableReplyMessage : emptyReplyMessage);
        }
        channel->finish();
    } catch (...) {
        channel->onCancel(nullptr);
        channel->fail(std::current_exception());
    }
}

QCoro::Task<void> produceText(std::shared_ptr<AsyncStream<QString>::Channel> channel, QList<ChatMessage> messages,
                              std::chrono::milliseconds idleTimeout)
{
    auto inner = std::make_shared<AsyncStream<StreamEvent>>(stream(std::move(messages), {}, idleTimeout));
    channel->onCancel([inner] { inner->cancel(); });
    try {
        while (std::optional<StreamEvent> event = co_await inner->next()) {
            if (event->isText() && !channel->push(std::move(event->text)))
                co_return;
        }
        channel->finish();
    } catch (...) {
        channel->fail(std::current_exception());
    }
    channel->onCancel(nullptr);
}

} // namespace

std::optional<QUrl> acceptedOverride(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        url.setQuery(QString());
        url.setFragment(QString());
        return url;
    }
    return std::nullopt;
}

QUrl baseURL()
{
    const QString value = qEnvironmentVariable("KESTRIN_OPENROUTER_URL");
    if (value.isEmpty())
        return QUrl(QString::fromLatin1(serviceURL));
    if (std::optional<QUrl> url = acceptedOverride(value))
        return *url;
    // Whoever set it meant another server: falling back to the real service
    // would send the key and the notes where nobody expected them.
    throw ModelError(QStringLiteral("KESTRIN_OPENROUTER_URL was not used: the key is sent only over https, or over "
                                    "http to a loopback address."));
}

QUrl endpoint(const QString& path)
{
    QUrl url = baseURL();
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

QCoro::Task<void> checkKey(QString key, std::chrono::milliseconds timeout)
{
    const QString trimmedKey = KeyStore::trimmed(key);
    if (trimmedKey.isEmpty())
        throw ModelError(QStringLiteral("Paste your OpenRouter key first."));
    ReplyPtr reply(Network::shared().get(makeRequest(QStringLiteral("/api/v1/auth/key"), trimmedKey, timeout, false)));
    limitOverall(reply.get(), timeout);
    ReplyFinished finished{reply.get(), {}};
    co_await finished;
    if (Transport::isFailure(reply->error()))
        throw Transport::errorOf(reply.get(), false);
    const int status = Transport::statusOf(reply.get());
    if (status == 200)
        co_return;
    if (status == 401 || status == 403)
        throw ModelError(QStringLiteral("OpenRouter rejected that key. Check that you copied all of it."));
    throw ModelError(QStringLiteral("Couldn't reach OpenRouter (HTTP %1).").arg(status));
}

AsyncStream<StreamEvent> stream(QList<ChatMessage> messages, QList<QJsonObject> tools,
                                std::chrono::milliseconds idleTimeout)
{
    AsyncStream<StreamEvent> s;
    produceStream(s.channel(), std::move(messages), std::move(tools), idleTimeout);
    return s;
}

AsyncStream<QString> textStream(QList<ChatMessage> messages, std::chrono::milliseconds idleTimeout)
{
    AsyncStream<QString> s;
    produceText(s.channel(), std::move(messages), idleTimeout);
    return s;
}

QCoro::Task<QString> reply(QList<ChatMessage> messages, std::chrono::milliseconds idleTimeout)
{
    AsyncStream<QString> pieces = textStream(std::move(messages), idleTimeout);
    QString text;
    while (std::optional<QString> piece = co_await pieces.next())
        text += *piece;
    co_return text;
}

QCoro::Task<QString> complete(QList<QJsonObject> messages, QString model, std::optional<double> temperature,
                              std::chrono::milliseconds timeout)
{
    const QString key = KeyStore::load();
    if (key.isEmpty())
        throw ModelError(missingKeyMessage);
    QJsonArray messageArray;
    for (const QJsonObject& m : messages)
        messageArray.append(m);
    QJsonObject body{{QStringLiteral("model"), model},
                     {QStringLiteral("reasoning"), reasoningLow()},
                     {QStringLiteral("messages"), messageArray}};
    if (temperature)
        body.insert(QStringLiteral("temperature"), *temperature);
    const QByteArray payload = co_await sealBody(std::move(body));

    ReplyPtr reply(
        Network::shared().post(makeRequest(QStringLiteral("/api/v1/chat/completions"), key, timeout, true), payload));
    limitOverall(reply.get(), timeout);
    ReplyFinished finished{reply.get(), {}};
    co_await finished;
    noteTrouble(reply.get(), false);
    if (Transport::isFailure(reply->error()))
        throw Transport::errorOf(reply.get(), false);
    const int status = Transport::statusOf(reply.get());
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    const QJsonDocument doc = QJsonDocument::fromJson(data);

    if (status != 200) {
        QString detail;
        const QJsonValue error = doc.object().value(QLatin1String("error"));
        if (doc.isObject() && error.isObject()) {
            const QJsonValue message = error.toObject().value(QLatin1String("message"));
            if (message.isString())
                detail = message.toString();
        }
        if (status == 413)
            throw ModelError(QStringLiteral("That recording is too large to send. Try a shorter dictation."));
        throw ModelError(
            QStringLiteral("OpenRouter %1: %2").arg(status).arg(text::graphemePrefix(withoutKey(detail, key), 200)));
    }

    // A reply that isn't the completion asked for is noted as unreadable, for
    // whoever explains local results.
    const auto empty = [] {
        ServiceTrouble::note(ServiceTrouble::Kind::unreadable, 200);
        return ModelError(emptyReplyMessage);
    };
    const QJsonValue choices = doc.object().value(QLatin1String("choices"));
    if (!doc.isObject() || !choices.isArray() || choices.toArray().isEmpty())
        throw empty();
    for (const QJsonValue& c : choices.toArray()) {
        if (!c.isObject())
            throw empty();
    }
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        throw empty();
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    QString text;
    if (content.isString()) {
        text = content.toString();
    } else if (content.isArray()) {
        const QJsonArray parts = content.toArray();
        for (const QJsonValue& p : parts) {
            if (!p.isObject())
                throw empty();
        }
        for (const QJsonValue& p : parts) {
            const QJsonValue t = p.toObject().value(QLatin1String("text"));
            if (t.isString())
                text += t.toString();
        }
    } else {
        throw empty();
    }
    co_return SecretVault::shared().restore(text);
}

} // namespace kestrin::OpenRouter
