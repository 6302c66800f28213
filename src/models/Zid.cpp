// The Zid request: one POST to the judge with up to three attempts, the
// waits after "too many requests" replies, and the reading of the answers.
#include "models/Zid.h"

#include "base/Background.h"
#include "base/network/Network.h"
#include "privacy/SecretVault.h"
#include "models/JSONError.h"
#include "models/KeyStore.h"
#include "models/ModelError.h"
#include "models/OpenRouter.h"
#include "models/ServiceTrouble.h"
#include "models/TransportError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <memory>
#include <utility>

namespace kestrin::Zid {
namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const
    {
        if (r)
            r->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

TransportError cancellation()
{
    return TransportError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

QNetworkRequest makeRequest(const QString& key, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(OpenRouter::endpoint(QString::fromLatin1(path)));
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    request.setRawHeader("X-Title", "Kestrin");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(timeout.count()));
    // The key must not follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

struct Prepared {
    QString key;
    QByteArray payload;
};

// The key, read afresh, and the body through the vault as a whole: the notes
// in a state make the vault pass real work, so it runs on the worker pool.
QCoro::Task<Prepared> prepare(const QJsonValue& state, const QJsonObject& questions)
{
    // Bound to a name first: GCC 12 destroys the captures of a lambda written
    // inside a co_await expression twice.
    auto work = [state, questions] {
        const QJsonObject body{{QStringLiteral("model"), QString::fromLatin1(modelName)},
                               {QStringLiteral("state"), state},
                               {QStringLiteral("questions"), questions}};
        const QJsonValue redacted = SecretVault::shared().redactJSON(QJsonValue(body));
        return Prepared{KeyStore::load(), QJsonDocument(redacted.toObject()).toJson(QJsonDocument::Compact)};
    };
    co_return co_await Background::run(std::move(work));
}

// The answers of a 200 reply. A body that is not JSON throws; JSON of
// another shape gives no answers, and is noted as a reply that couldn't be read.
Answers readAnswers(const QByteArray& data)
{
    const auto wrongShape = [] {
        ServiceTrouble::note(ServiceTrouble::Kind::unreadable, 200);
        return Answers();
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt's parser takes only objects and arrays at the top; a lone
        // number or text is still JSON, merely not an object.
        QJsonParseError wrapped;
        const QJsonDocument array = QJsonDocument::fromJson("[" + data + "]", &wrapped);
        if (wrapped.error == QJsonParseError::NoError && array.array().size() == 1)
            return wrongShape();
        throw JSONError(error);
    }
    if (!doc.isObject())
        return wrongShape();
    const QJsonValue answers = doc.object().value(QLatin1String("answers"));
    if (!answers.isObject())
        return wrongShape();
    Answers out;
    const QJsonObject object = answers.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject())
            return wrongShape();
        out.insert(it.key(), it.value().toObject());
    }
    return out;
}

} // namespace

QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token stop)
{
    if (stop.stop_requested())
        throw cancellation();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool stopped = false;
    timer.start(duration);
    std::stop_callback onStop(stop, [&] {
        stopped = true;
        timer.start(0);
    });
    co_await qCoro(timer).waitForTimeout();
    if (stopped)
        throw cancellation();
}

QJsonObject question(const QString& type, const QString& instructions, const QJsonObject& criteria)
{
    return QJsonObject{{QStringLiteral("type"), type},
                       {QStringLiteral("instructions"), instructions},
                       {QStringLiteral("criteria"), criteria}};
}

QCoro::Task<Answers> ask(QJsonValue state, QJsonObject questions, AskOptions options)
{
    const Sleep wait = options.sleep ? options.sleep : Sleep(&Zid::sleep);
    std::exception_ptr stored = std::make_exception_ptr(ModelError(QStringLiteral("Zid failed")));

    for (int attempt = 0; attempt < attempts; ++attempt) {
        int status = -1;
        std::optional<Answers> answers;
        try {
            if (options.stop.stop_requested())
                throw cancellation();
            const Prepared prepared = co_await prepare(state, questions);
            ReplyPtr reply(Network::shared().post(makeRequest(prepared.key, options.timeout), prepared.payload));
            QNetworkReply* r = reply.get();
            // The transfer timeout ends a silent reply; this one that never ends.
            QTimer::singleShot(options.timeout, r, [r] {
                if (!r->isFinished())
                    r->abort();
            });
            bool cancelledByUs = false;
            {
                // Aborting finishes the reply at once, which would resume this
                // coroutine inside the stop request; the event loop does it instead.
                std::stop_callback abortOnStop(options.stop, [r, &cancelledByUs] {
                    cancelledByUs = true;
                    QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
                });
                co_await qCoro(r).waitForFinished();
            }
            if (Transport::isFailure(r->error())) {
                const TransportError error = Transport::errorOf(r, cancelledByUs);
                ServiceTrouble::noteTransport(error.code(), error.isTimeout(), r->url().host(), error.message());
                throw error;
            }
            status = Transport::statusOf(r);
            ServiceTrouble::noteStatus(status);
            if (status == 200) {
                try {
                    answers = readAnswers(r->readAll());
                } catch (const JSONError&) {
                    ServiceTrouble::note(ServiceTrouble::Kind::unreadable, 200);
                    throw;
                }
            }
        } catch (...) {
            stored = std::current_exception();
            continue;
        }
        if (answers)
            co_return std::move(*answers);

        if (status == 429 || status == 529) {
            // Told to slow down: wait, keep the stored error, try again.
            std::exception_ptr waitError;
            try {
                co_await wait(backoff(attempt), options.stop);
            } catch (...) {
                waitError = std::current_exception();
            }
            if (waitError)
                stored = waitError;
            continue;
        }
        stored = std::make_exception_ptr(ModelError(QStringLiteral("Zid %1").arg(status)));
    }
    std::rethrow_exception(stored);
}

} // namespace kestrin::Zid
