// The checked GET. Every address is checked before it is contacted: the
// address itself (LinkEnricher::isFetchable), then every address its name
// resolves to, and the request then goes to one of those checked addresses.
// Redirects are followed here, one checked hop at a time.
#include "notes/web/CheckedFetch.h"

#include "base/network/Addresses.h"
#include "base/network/Network.h"
#include "notes/web/LinkEnricher.h"

#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <chrono>
#include <memory>

namespace kestrin {

namespace {

using Outcome = CheckedFetch::Outcome;

// The outcome of one request to one address.
struct Answer {
    enum Kind { failed, unreachable, timedOut, tooLarge, answered } kind = failed;
    int status = 0;
    QByteArray location;
    QByteArray contentType;
    QByteArray contentEncoding; // lower case, trimmed; empty when not sent
    QByteArray body;
};

// What the reply's signal handlers share with the waiting request.
struct Transfer {
    QByteArray body;
    bool tooBig = false;
};

struct DeleteLater {
    void operator()(QObject* o) const { o->deleteLater(); }
};

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
}

QString hostKey(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

// The Host header the name-based address would have sent.
QByteArray hostHeader(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    if (url.port() != -1)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toLatin1();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttps(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

// One GET of `url` sent to `address`, with the name kept for the Host header
// and for TLS (server name and certificate check).
QCoro::Task<Answer> send(QUrl url, QHostAddress address, QDeadlineTimer deadline, const CheckedFetch::Options* options)
{
    if (deadline.hasExpired()) {
        Answer a;
        a.kind = Answer::timedOut;
        co_return a;
    }
    QUrl target = url;
    target.setHost(address.toString());

    QNetworkRequest request(target);
    request.setRawHeader("Host", hostHeader(url));
    request.setRawHeader("User-Agent", options->userAgent);
    request.setRawHeader("Accept", options->accept);
    // Bodies as they are: the size limit then counts what is really read, and
    // no compressed stream is expanded (this client's brotli decoder can stop
    // short of the end without reporting it).
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 takes the authority from the address, which is now a number.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Many sites share one address; cookies keyed by it would cross sites.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (isHttps(url))
        request.setPeerVerifyName(url.host(QUrl::FullyEncoded));
    request.setTransferTimeout(int(remaining(deadline).count()));

    std::unique_ptr<QNetworkReply, DeleteLater> reply(Network::shared().get(request));
    QNetworkReply* r = reply.get();
    auto transfer = std::make_shared<Transfer>();
    const qint64 limit = options->maxBytes;
    // Both handlers end with abort(), which may finish the reply (and resume
    // the waiting request) before it returns: nothing may follow it.
    auto checkDeclared = [r, transfer, limit] {
        bool ok = false;
        const qlonglong declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared >= limit && !transfer->tooBig) {
            transfer->tooBig = true;
            transfer->body.clear();
            r->abort();
        }
    };
    auto take = [r, transfer, limit] {
        if (transfer->tooBig)
            return;
        transfer->body += r->readAll();
        if (transfer->body.size() >= limit) {
            transfer->tooBig = true;
            transfer->body.clear();
            r->abort();
        }
    };
    // Keeps the client's own buffer small too: the body is taken as it comes.
    r->setReadBufferSize(std::min<qint64>(1 << 20, std::max<qint64>(limit, 1)));
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, checkDeclared);
    QObject::connect(r, &QNetworkReply::readyRead, r, take);

    if (!r->isFinished()) {
        const bool finished = co_await qCoro(r).waitForFinished(remaining(deadline));
        if (!finished) {
            r->abort();
            Answer a;
            a.kind = Answer::timedOut;
            co_return a;
        }
    }
    if (!transfer->tooBig)
        take();
    if (transfer->tooBig) {
        Answer a;
        a.kind = Answer::tooLarge;
        co_return a;
    }

    // The transfer timeout (the time left) ends the reply by cancelling it.
    if (r->error() == QNetworkReply::TimeoutError || r->error() == QNetworkReply::OperationCanceledError) {
        Answer a;
        a.kind = Answer::timedOut;
        co_return a;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        Answer a;
        switch (r->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError: a.kind = Answer::unreachable; break;
        default: a.kind = Answer::failed;
        }
        co_return a;
    }
    Answer a;
    a.status = status.toInt();
    // A body cut off (connection lost midway) is no answer; error statuses
    // carry an error too, and are turned down by their status.
    if (r->error() != QNetworkReply::NoError && a.status >= 200 && a.status <= 399)
        co_return a;
    a.kind = Answer::answered;
    a.location = r->rawHeader("Location");
    a.contentType = r->rawHeader("Content-Type");
    a.contentEncoding = r->rawHeader("Content-Encoding").trimmed().toLower();
    a.body = std::move(transfer->body);
    co_return a;
}

QCoro::Task<CheckedFetch::Result> run(QUrl url, const CheckedFetch::Options* options)
{
    const CheckedFetch::Reach& reach = options->reach;
    const QDeadlineTimer deadline(qint64(std::max(0.0, options->timeout) * 1000));
    CheckedFetch::Result result;
    auto end = [&](Outcome outcome) {
        // Whatever broke off once the time was up broke off for lack of time.
        if (outcome != Outcome::ok && outcome != Outcome::refused && deadline.hasExpired())
            outcome = Outcome::timedOut;
        result.outcome = outcome;
        return result;
    };
    QUrl current = url;
    for (int hop = 0;; ++hop) {
        result.finalURL = current;
        if (!LinkEnricher::isFetchable(current))
            co_return end(Outcome::refused);

        QList<QHostAddress> addresses;
        const QString key = hostKey(current);
        if (reach.hosts.contains(key)) {
            addresses = reach.hosts.value(key);
        } else if (!reach.lookUpNames) {
            if (std::optional<QList<QHostAddress>> literal = reach.known(current.host(QUrl::FullyEncoded)))
                addresses = *literal;
            else
                qCDebug(lcNameLookup).noquote() << "kept from the resolver:" << key;
        } else {
            const QString host = current.host(QUrl::FullyEncoded);
            addresses = co_await Network::lookUp(host, remaining(deadline));
        }
        if (addresses.isEmpty())
            co_return end(Outcome::unreachable);
        if (!reach.allowsAll(addresses))
            co_return end(Outcome::refused);

        Answer answer;
        for (const QHostAddress& a : addresses) {
            answer = co_await send(current, a, deadline, options);
            if (answer.kind != Answer::unreachable)
                break;
        }
        result.status = answer.status;
        switch (answer.kind) {
        case Answer::answered: break;
        case Answer::tooLarge: co_return end(Outcome::tooLarge);
        case Answer::unreachable: co_return end(Outcome::unreachable);
        case Answer::timedOut: co_return end(Outcome::timedOut);
        case Answer::failed: co_return end(Outcome::failed);
        }
        result.contentType = QString::fromLatin1(answer.contentType).toLower();

        if (isRedirect(answer.status) && !answer.location.isEmpty()) {
            if (hop >= options->redirectLimit)
                co_return end(Outcome::badStatus);
            const QUrl location = QUrl::fromEncoded(answer.location, QUrl::TolerantMode);
            if (!location.isValid())
                co_return end(Outcome::failed);
            const QUrl next = current.resolved(location);
            // Like the usual client default: never from https down to http.
            if (isHttps(current) && !isHttps(next)) {
                result.finalURL = next;
                co_return end(Outcome::refused);
            }
            current = next;
            continue;
        }
        if (answer.status < 200 || answer.status > 299)
            co_return end(Outcome::badStatus);
        // Asked for identity, sent compressed anyway: the bytes are not the
        // body, and read as text they would end up in a note as garbage.
        if (!answer.contentEncoding.isEmpty() && answer.contentEncoding != "identity")
            co_return end(Outcome::failed);
        if (!CheckedFetch::acceptsType(result.contentType, options->contentTypes))
            co_return end(Outcome::wrongType);
        result.body = std::move(answer.body);
        co_return end(Outcome::ok);
    }
}

} // namespace

bool FetchReach::allowsAll(const QList<QHostAddress>& addresses) const
{
    if (addresses.isEmpty() || !allows)
        return false;
    return std::all_of(addresses.cbegin(), addresses.cend(), [this](const QHostAddress& a) { return allows(a); });
}

std::optional<QList<QHostAddress>> FetchReach::known(const QString& host) const
{
    if (const auto it = hosts.constFind(host); it != hosts.constEnd())
        return *it;
    if (QHostAddress literal; literal.setAddress(host))
        return QList<QHostAddress>{literal};
    return std::nullopt;
}

FetchReach FetchReach::internet() { return FetchReach{&Network::isPublic, {}}; }

QByteArray CheckedFetch::defaultUserAgent()
{
    return "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
           "Safari/605.1.15";
}

bool CheckedFetch::acceptsType(const QString& contentType, const QStringList& accepted)
{
    if (accepted.isEmpty())
        return true;
    const QString media = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (media.isEmpty())
        return false;
    for (const QString& a : accepted) {
        if (a.endsWith(QLatin1String("/*")) ? media.startsWith(a.chopped(1)) : media == a)
            return true;
    }
    return false;
}

QCoro::Task<CheckedFetch::Result> CheckedFetch::get(QUrl url, Options options)
{
    try {
        auto request = run(std::move(url), &options);
        co_return co_await request;
    } catch (...) {
        Result failed;
        co_return failed;
    }
}

} // namespace kestrin
