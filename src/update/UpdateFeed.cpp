// Decoding and validating the update feed.
#include "update/UpdateFeed.h"

#include "text/Regex.h"
#include "update/UpdateError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace kestrin {

namespace {

// Shared by all faults of form, such as broken JSON, a missing field or a wrong type; faults of
// content get their own sentences in validate.
const QString kUnreadable = QStringLiteral("The update information couldn't be read.");

[[noreturn]] void fail(const QString& message) { throw UpdateError(message); }

QString requiredText(const QJsonObject& o, const char* key)
{
    // A missing key gives an undefined value, which is no string and so fails here. An empty
    // string passes; validate judges it later.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        fail(kUnreadable);
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Missing and null both mean "not given", but a value of the wrong type fails the whole feed
    // rather than being ignored.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(kUnreadable);
    return v.toString();
}

std::optional<qint64> optionalInteger(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        fail(kUnreadable);
    // An integer field takes whole numbers only (7.5 is not a size).
    const double d = v.toDouble();
    // The bound, about 4.6e18, keeps the conversion to qint64 in range, where a larger double
    // would be undefined behaviour. Negative whole numbers pass.
    if (d != std::floor(d) || std::abs(d) > double(std::numeric_limits<qint64>::max() / 2))
        fail(kUnreadable);
    return qint64(d);
}

std::optional<QStringList> optionalTextList(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        fail(kUnreadable);
    QStringList out;
    // One item that isn't text fails the feed. An empty array gives an empty list, which differs
    // from no list at all.
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            fail(kUnreadable);
        out.append(item.toString());
    }
    return out;
}

UpdateFeed decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with an array at the top is refused too. Keys not read below are ignored, so a
    // feed may carry more.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        fail(kUnreadable);
    const QJsonObject o = doc.object();
    UpdateFeed feed;
    feed.version = requiredText(o, "version");
    feed.minimumSystemVersion = optionalText(o, "minimumSystemVersion");
    feed.url = requiredText(o, "url");
    feed.sha256 = requiredText(o, "sha256");
    feed.signature = requiredText(o, "signature");
    feed.size = optionalInteger(o, "size");
    feed.notes = optionalTextList(o, "notes");
    feed.publishedAt = optionalText(o, "publishedAt");
    return feed;
}

} // namespace

UpdateFeed UpdateFeed::validate(const QByteArray& bytes)
{
    UpdateFeed feed = decode(bytes);

    static const text::Regex versionPattern(QStringLiteral("^\\d+(\\.\\d+){1,3}$"));
    if (!versionPattern.contains(feed.version))
        fail(QStringLiteral("The update information has an invalid version."));

    // Only asks that both are present; neither is compared with an archive here.
    if (feed.sha256.isEmpty() || feed.signature.isEmpty())
        fail(QStringLiteral("The update isn't signed."));

    const QUrl url(feed.url, QUrl::StrictMode);
    // An address without a scheme, such as "/a.zip", can parse as a valid relative URL, hence the
    // second test.
    if (!url.isValid() || url.scheme().isEmpty())
        fail(QStringLiteral("The update has no download address."));

    // QUrl gives scheme and host in lower case, so "HTTPS" matches as well. The host is compared
    // whole, so a longer name that starts with "localhost" is refused.
    const QString scheme = url.scheme();
    const QString host = url.host();
    const bool secure = scheme == QLatin1String("https")
                        || (scheme == QLatin1String("http")
                            && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")));
    if (!secure)
        fail(QStringLiteral("The update isn't served over a secure connection, so it was ignored."));
    return feed;
}

QUrl UpdateFeed::builtInURL()
{
    // KESTRIN_UPDATE_FEED_URL points tests and offline runs elsewhere: https,
    // or http on loopback, as for any feed.
    const QString custom = qEnvironmentVariable("KESTRIN_UPDATE_FEED_URL");
    // An override that fails these checks is passed over without an error, and the built-in
    // address is used.
    if (!custom.isEmpty()) {
        const QUrl u(custom);
        if (u.isValid()
            && (u.scheme() == QLatin1String("https")
                || (u.scheme() == QLatin1String("http")
                    && (u.host() == QLatin1String("127.0.0.1") || u.host() == QLatin1String("localhost")))))
            return u;
    }
    // Here the name is a macro that holds a string literal fixed at build time, not the
    // environment variable read above.
    return QUrl(QStringLiteral(KESTRIN_UPDATE_FEED_URL));
}

} // namespace kestrin
