// Usage counters and the daily report.
#include "update/Usage.h"

#include "base/Demo.h"
#include "base/Settings.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <limits>

namespace kestrin::Usage {

namespace {

const QString kDefaultEndpoint = QStringLiteral("https://usage.kestrin.app/api/ping");

// The instant of the last counted search: the first search of a run always counts.
QDateTime lastCountedSearch;
// Doubles as the mark that start() has run; once set it is never cleared.
QTimer* reportTimer = nullptr;

// Days are counted in UTC: 23:30 at UTC-5 is 04:30 UTC and so belongs to the next day.
QString day(const QDateTime& now) { return now.toUTC().date().toString(Qt::ISODate); }

QString osVersion()
{
    // The major and minor numbers of the running system, without the patch.
    const QStringList parts = QSysInfo::productVersion().split(QLatin1Char('.'));
    QStringList out;
    // Each part passes through a number, so "24.04" becomes "24.4" and "6.5.1" becomes "6.5". A
    // lone "12" becomes "12.0", and a version without numbers gives an empty string.
    for (const QString& p : parts.mid(0, 2)) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (ok)
            out.append(QString::number(n));
    }
    if (out.size() == 1)
        out.append(QStringLiteral("0"));
    return out.join(QLatin1Char('.'));
}

// Only the name localhost and literal loopback addresses pass. Another name doesn't parse as an
// address and is refused without a lookup.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

} // namespace

QString name(Event e)
{
    switch (e) {
    case Event::ask: return QStringLiteral("ask");
    case Event::note: return QStringLiteral("note");
    case Event::search: return QStringLiteral("search");
    }
    return {};
}

// The environment variable may point reports elsewhere, over https to any host but over plain http
// only to this machine. A value that breaks this is ignored and the default is used.
QUrl endpoint()
{
    const QString custom = qEnvironmentVariable("KESTRIN_USAGE_URL");
    if (!custom.isEmpty()) {
        const QUrl u(custom);
        if (u.isValid()
            && (u.scheme() == QLatin1String("https")
                || (u.scheme() == QLatin1String("http") && isLoopbackHost(u.host()))))
            return u;
    }
    return QUrl(kDefaultEndpoint);
}

namespace detail {

// An invalid time makes the next search count, as at the start of a run.
void resetSearchClock() { lastCountedSearch = QDateTime(); }

void count(Settings& s, Event e, const QDateTime& now)
{
    if (e == Event::search) {
        // Measured from the last counted search, not the last one made: of searches at 0, 20 and
        // 40 s, the first and third count. A skipped search doesn't touch the active days either.
        if (lastCountedSearch.isValid() && lastCountedSearch.msecsTo(now) <= 30000)
            return;
        lastCountedSearch = now;
    }
    const QString key = QStringLiteral("usage.") + name(e);
    s.setInt(key, s.intValue(key, 0) + 1);

    const QString today = day(now);
    // Only the first event of a day gets past this line, so activeDays grows by one a day however
    // many events follow.
    if (s.stringValue(QStringLiteral("usage.lastActive")) == today)
        return;
    s.setString(QStringLiteral("usage.lastActive"), today);
    s.setInt(QStringLiteral("usage.activeDays"), s.intValue(QStringLiteral("usage.activeDays"), 0) + 1);
}

// A random identifier made on first use and stored, so later reports carry the same one.
QString id(Settings& s)
{
    QString installId = s.stringValue(QStringLiteral("usage.id"));
    if (installId.isEmpty()) {
        installId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        s.setString(QStringLiteral("usage.id"), installId);
    }
    return installId;
}

// Not a pure read: id() may create and store the identifier. Before start() has stored a first
// day, today stands in for it.
QJsonObject payload(Settings& s, const QDateTime& now)
{
    QJsonObject o{
        {"id", id(s)},
        {"version", QStringLiteral("1.2.3")},
        {"os", osVersion()},
        {"arch", QStringLiteral("x86_64")},
        {"activeDays", qint64(s.intValue(QStringLiteral("usage.activeDays"), 0))},
        {"firstDay", s.stringValue(QStringLiteral("usage.firstDay"), day(now))},
    };
    const QString lastActive = s.stringValue(QStringLiteral("usage.lastActive"));
    // Left out until a first event has been counted, while the counters below are sent even at
    // zero.
    if (s.contains(QStringLiteral("usage.lastActive")) && !lastActive.isEmpty())
        o.insert("lastActive", lastActive);
    for (Event e : {Event::ask, Event::note, Event::search})
        o.insert(name(e), qint64(s.intValue(QStringLiteral("usage.") + name(e), 0)));
    return o;
}

// The address and time are taken by value because the coroutine outlives the call; the settings
// are a reference and must stay alive until the reply is in.
QCoro::Task<void> sendIfDue(Settings& s, bool demo, QUrl url, QDateTime now)
{
    // Refusal, demo and the daily limit are all tested before payload(), so a run that sends
    // nothing creates no identifier either.
    const QVariant share = s.value(QStringLiteral("usage.share"));
    if (share.typeId() == QMetaType::Bool && !share.toBool())
        co_return;
    if (demo)
        co_return;
    // 86399 s after the last accepted report is too early, 86400 s is not.
    if (const auto last = s.dateValue(QStringLiteral("usage.lastSent")); last && last->secsTo(now) < 86400)
        co_return;

    const QByteArray body = QJsonDocument(payload(s, now)).toJson(QJsonDocument::Compact);
    QNetworkRequest req(url);
    req.setTransferTimeout(15000);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestrin/1.2.3"));
    // Manual for both saving and loading means cookies are neither kept from the reply nor sent
    // along.
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // Lives in the coroutine's frame, because destroying the manager during the wait would end the
    // request.
    QNetworkAccessManager nam;
    nam.setCookieJar(nullptr);
    QNetworkReply* reply = nam.post(req, body);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a 204 counts as delivered. After anything else lastSent keeps its old value, and a
    // later timer tick tries again.
    if (reply->error() == QNetworkReply::NoError && status == 204)
        s.setDate(QStringLiteral("usage.lastSent"), QDateTime::currentDateTimeUtc());
    reply->deleteLater();
}

} // namespace detail

void count(Event e) { detail::count(Settings::shared(), e, QDateTime::currentDateTimeUtc()); }

// Must read the setting as detail::sendIfDue() does: anything but a stored boolean false means
// sharing is on.
bool sharing()
{
    const QVariant v = Settings::shared().value(QStringLiteral("usage.share"));
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

QString id() { return detail::id(Settings::shared()); }

QJsonObject payload() { return detail::payload(Settings::shared(), QDateTime::currentDateTimeUtc()); }

QCoro::Task<void> sendIfDue()
{
    return detail::sendIfDue(Settings::shared(), Demo::isOn(), endpoint(), QDateTime::currentDateTimeUtc());
}

void start()
{
    if (reportTimer || Demo::isOn())
        return;
    Settings& s = Settings::shared();
    // Written once and never replaced, so it keeps the day of the first start.
    if (!s.contains(QStringLiteral("usage.firstDay")))
        s.setString(QStringLiteral("usage.firstDay"), day(QDateTime::currentDateTimeUtc()));
    // Once after 20 s and then every 3 h. These are only attempts; the limit in
    // detail::sendIfDue() keeps delivered reports at least a day apart.
    QTimer::singleShot(20000, [] { sendIfDue(); });
    reportTimer = new QTimer();
    reportTimer->setInterval(10800 * 1000);
    QObject::connect(reportTimer, &QTimer::timeout, [] { sendIfDue(); });
    reportTimer->start();
}

} // namespace kestrin::Usage
