// The updater's GET over the program's HTTP client.
#include "update/UpdateRequest.h"

#include "base/network/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace kestrin {

namespace {

// Sends one GET and gathers its body in a buffer shared by two signal handlers and the coroutine.
// One handler weighs the announced length when headers arrive; the other drains bytes as they come
// and holds the ceiling against what was really received. After the wait the coroutine drains once
// more, then reports the reply as too long, failed or answered.
struct DeleteLater {
    // The coroutine may resume inside one of the reply's own signals, so deletion waits for the
    // event loop.
    void operator()(QObject* o) const { o->deleteLater(); }
};

struct Transfer {
    QByteArray body;
    bool tooLong = false;
};

} // namespace

QCoro::Task<UpdateRequest::Result> UpdateRequest::get(QUrl url, QByteArray userAgent, int timeoutMs, qint64 ceiling,
                                                      Progress progress)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(Network::shared().get(request));
    QNetworkReply* r = reply.get();
    // Shared, because the connected handlers live as long as the reply, which outlasts this
    // coroutine until its deferred deletion.
    auto transfer = std::make_shared<Transfer>();
    // Both handlers may end with abort(), which can finish the reply before
    // it returns: nothing may follow it.
    auto announced = [r] {
        bool ok = false;
        const qlonglong n = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        // A missing or unreadable length counts as 0 and passes checkDeclared; the count in take()
        // then decides.
        return ok && n > 0 ? qint64(n) : qint64(0);
    };
    auto checkDeclared = [r, transfer, ceiling, announced] {
        if (!transfer->tooLong && announced() > ceiling) {
            // Set before abort(), whose signals can re-enter take(): the flag makes it return at
            // once.
            transfer->tooLong = true;
            transfer->body.clear();
            r->abort();
        }
    };
    auto take = [r, transfer, ceiling, announced, progress] {
        if (transfer->tooLong)
            return;
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        transfer->body += r->readAll();
        if (transfer->body.size() > ceiling) {
            transfer->tooLong = true;
            transfer->body.clear();
            r->abort();
            return;
        }
        if (progress && status == 200)
            progress(transfer->body.size(), announced());
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, checkDeclared);
    QObject::connect(r, &QNetworkReply::readyRead, r, take);

    // The transfer timeout ends a stalled reply; a slow but moving one goes on.
    if (!r->isFinished())
        co_await qCoro(r).waitForFinished();
    // Picks up bytes no readyRead delivered. This may still pass the ceiling, so tooLong is read
    // only afterwards.
    if (!transfer->tooLong)
        take();

    Result result;
    result.tooLong = transfer->tooLong;
    if (result.tooLong)
        co_return result;
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A body cut off midway is no answer, whatever the status said.
    const bool cut = r->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() <= 299;
    // Qt reports an error for a 404 too, yet that counts as answered; a 200 with an error does
    // not.
    if (!status.isValid() || cut) {
        result.error = r->errorString();
        co_return result;
    }
    result.answered = true;
    result.status = status.toInt();
    result.body = std::move(transfer->body);
    co_return result;
}

} // namespace kestrin
