// Reading one web page over the network. Every address is checked before it
// is contacted: the address itself (LinkEnricher::isFetchable), then every
// address its name resolves to, and the request then goes to one of those
// checked addresses, so a second lookup (DNS rebinding) cannot move it.
// Redirects are followed here, one checked hop at a time, and bodies are
// abandoned as soon as they reach the size limit.
#include "notes/Background.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkFinder.h"
#include "notes/web/WebPage.h"
#include "platform/network/Addresses.h"
#include "platform/network/Network.h"

#include <QCoro/QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <memory>

namespace kestrin::WebPage {

namespace {

const QByteArray kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
const QByteArray kAccept = "text/html,application/xhtml+xml,application/pdf;q=0.9,*/*;q=0.5";

// A complete 2xx answer.
struct Response {
    QByteArray body;
    QString contentType; // lower case; empty when the header is missing
    QUrl finalURL;       // the address that answered, after redirects
};

// The outcome of one request to one address.
struct Answer {
    enum Kind { failed, unreachable, answered } kind = failed;
    int status = 0;
    QByteArray location;
    QByteArray contentType;
    QByteArray contentEncoding; // lower-case, trimmed; empty when not sent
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

// One GET of `url` sent to `address`, with the name kept for the Host header
// and for TLS (server name and certificate check).
QCoro::Task<Answer> send(QUrl url, QHostAddress address, QDeadlineTimer deadline)
{
    if (deadline.hasExpired())
        co_return Answer{};
    QUrl target = url;
    target.setHost(address.toString());

    QNetworkRequest request(target);
    request.setRawHeader("Host", hostHeader(url));
    request.setRawHeader("User-Agent", kUserAgent);
    request.setRawHeader("Accept", kAccept);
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
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setPeerVerifyName(url.host(QUrl::FullyEncoded));
    request.setTransferTimeout(int(remaining(deadline).count()));

    std::unique_ptr<QNetworkReply, DeleteLater> reply(Network::shared().get(request));
    QNetworkReply* r = reply.get();
    auto transfer = std::make_shared<Transfer>();
    // Both handlers end with abort(), which may finish the reply (and resume
    // the waiting request) before it returns: nothing may follow it.
    auto checkDeclared = [r, transfer] {
        bool ok = false;
        const qlonglong declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared >= kBodyLimit && !transfer->tooBig) {
            transfer->tooBig = true;
            transfer->body.clear();
            r->abort();
        }
    };
    auto take = [r, transfer] {
        if (transfer->tooBig)
            return;
        transfer->body += r->readAll();
        if (transfer->body.size() >= kBodyLimit) {
            transfer->tooBig = true;
            transfer->body.clear();
            r->abort();
        }
    };
    // Keeps the client's own buffer small too: the body is taken as it comes.
    r->setReadBufferSize(1 << 20);
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, checkDeclared);
    QObject::connect(r, &QNetworkReply::readyRead, r, take);

    if (!r->isFinished()) {
        const bool finished = co_await qCoro(r).waitForFinished(remaining(deadline));
        if (!finished) {
            r->abort();
            co_return Answer{};
        }
    }
    if (transfer->tooBig)
        co_return Answer{};
    take();
    if (transfer->tooBig)
        co_return Answer{};

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        Answer a;
        switch (r->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            a.kind = Answer::unreachable;
            break;
        default:
            a.kind = Answer::failed;
        }
        co_return a;
    }
    Answer a;
    a.status = status.toInt();
    // A body cut off (connection lost midway) is no page; error
    // statuses carry an error too, and are turned down by their status.
    if (r->error() != QNetworkReply::NoError && a.status >= 200 && a.status <= 399)
        co_return a;
    a.kind = Answer::answered;
    a.location = r->rawHeader("Location");
    a.contentType = r->rawHeader("Content-Type");
    a.contentEncoding = r->rawHeader("Content-Encoding").trimmed().toLower();
    a.body = std::move(transfer->body);
    co_return a;
}

// GET `url`, following redirects, each hop checked like the first. The whole
// request, lookups and redirects included, has `timeout` seconds.
QCoro::Task<std::optional<Response>> get(QUrl url, double timeout, const Reach& reach)
{
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeout) * 1000));
    QUrl current = url;
    for (int hop = 0;; ++hop) {
        if (!LinkEnricher::isFetchable(current))
            co_return std::nullopt;

        QList<QHostAddress> addresses;
        const QString key = hostKey(current);
        if (reach.hosts.contains(key)) {
            addresses = reach.hosts.value(key);
        } else {
            const QString host = current.host(QUrl::FullyEncoded);
            addresses = co_await Network::lookUp(host, remaining(deadline));
        }
        if (addresses.isEmpty() || deadline.hasExpired())
            co_return std::nullopt;
        for (const QHostAddress& a : addresses)
            if (!reach.allows || !reach.allows(a))
                co_return std::nullopt;

        Answer answer;
        for (const QHostAddress& a : addresses) {
            answer = co_await send(current, a, deadline);
            if (answer.kind != Answer::unreachable)
                break;
        }
        if (answer.kind != Answer::answered)
            co_return std::nullopt;

        if (isRedirect(answer.status) && !answer.location.isEmpty()) {
            if (hop >= kRedirectLimit)
                co_return std::nullopt;
            const QUrl location = QUrl::fromEncoded(answer.location, QUrl::TolerantMode);
            if (!location.isValid())
                co_return std::nullopt;
            const QUrl next = current.resolved(location);
            // Like the usual client default: never from https down to http.
            if (current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                && next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                co_return std::nullopt;
            current = next;
            continue;
        }
        if (answer.status < 200 || answer.status > 299)
            co_return std::nullopt;
        // Asked for identity, sent compressed anyway: the bytes are no text,
        // and read as one they would end up in a note as garbage.
        if (!answer.contentEncoding.isEmpty() && answer.contentEncoding != "identity")
            co_return std::nullopt;
        co_return Response{std::move(answer.body), QString::fromLatin1(answer.contentType).toLower(), current};
    }
}

// A decoded page and where its meta refresh leads.
struct Decoded {
    QString text;
    std::optional<QUrl> refresh;
};

bool isEmpty(const Page& p)
{
    return p.title.isEmpty() && p.description.isEmpty() && p.text.isEmpty();
}

} // namespace

Reach Reach::internet()
{
    return Reach{&Network::isPublic, {}};
}

QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout)
{
    Reach reach = Reach::internet();
    co_return co_await fetch(url, maxChars, refreshesLeft, timeout, std::move(reach));
}

QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout, Reach reach)
{
    try {
        if (!LinkEnricher::isFetchable(url))
            co_return std::nullopt;
        std::optional<Response> response = co_await get(url, timeout, reach);
        if (!response)
            co_return std::nullopt;

        const QUrl finalURL = response->finalURL;
        const QString site = siteOf(finalURL);
        const QString& type = response->contentType;
        if (type.contains(QLatin1String("pdf")) || response->body.startsWith("%PDF")) {
            auto read = [body = std::move(response->body), url, finalURL, site, maxChars] {
                return readPDF(body, url, finalURL, site, maxChars);
            };
            co_return co_await Background::run(std::move(read));
        }
        if (!type.isEmpty() && !type.contains(QLatin1String("html")) && !type.contains(QLatin1String("text")))
            co_return std::nullopt;

        auto decode = [body = std::move(response->body), finalURL, refreshesLeft] {
            Decoded d;
            d.text = decodeBody(body);
            if (refreshesLeft > 0)
                d.refresh = metaRefresh(d.text, finalURL);
            return d;
        };
        Decoded decoded = co_await Background::run(std::move(decode));

        if (decoded.refresh
            && LinkFinder::absoluteString(*decoded.refresh) != LinkFinder::absoluteString(finalURL)) {
            std::optional<Page> next = co_await fetch(*decoded.refresh, maxChars, refreshesLeft - 1, timeout, reach);
            if (next) {
                next->url = LinkFinder::absoluteString(url);
                co_return next;
            }
        }

        auto parse = [text = std::move(decoded.text), url, site, maxChars] {
            return parseHTML(text, url, site, maxChars);
        };
        Page page = co_await Background::run(std::move(parse));
        if (isEmpty(page))
            co_return std::nullopt;
        co_return page;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace kestrin::WebPage
