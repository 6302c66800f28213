// The notes host's failure line, written and read.
#include "notes/bridge/NotesHostError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace kestrin {

namespace {

using Kind = NotesHostError::Kind;

// Both directions search this table, so a Kind added to the enum needs a row here. Without one,
// nameOf writes it as "failed" and the reading side gets Kind::failed.
constexpr std::array<std::pair<Kind, const char*>, 8> kNames{{
    {Kind::busy, "busy"},
    {Kind::timeout, "timeout"},
    {Kind::denied, "denied"},
    {Kind::notFound, "notFound"},
    {Kind::locked, "locked"},
    {Kind::changed, "changed"},
    {Kind::failed, "failed"},
    {Kind::badRequest, "badRequest"},
}};

} // namespace

QString NotesHostError::nameOf(Kind kind)
{
    for (const auto& [k, name] : kNames)
        if (k == kind)
            return QString::fromLatin1(name);
    return QStringLiteral("failed");
}

// The match is exact and case-sensitive: "notFound" gives Kind::notFound, "notfound" gives none.
std::optional<NotesHostError::Kind> NotesHostError::kindNamed(QStringView name)
{
    for (const auto& [k, n] : kNames)
        if (name == QLatin1String(n))
            return k;
    return std::nullopt;
}

QByteArray NotesHostError::line() const
{
    // A line feed inside the message is escaped by the JSON writer, and Compact adds none, so
    // fromLine can cut at the first one.
    return QJsonDocument(QJsonObject{{"error", nameOf(kind_)}, {"message", message()}}).toJson(QJsonDocument::Compact);
}

std::optional<NotesHostError> NotesHostError::fromLine(const QByteArray& standardError)
{
    // Without a line feed, end is -1 and the whole input is parsed. Empty input fails to parse and
    // gives none.
    const qsizetype end = standardError.indexOf('\n');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(end < 0 ? standardError : standardError.left(end), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue kind = o.value(QLatin1String("error"));
    const QJsonValue message = o.value(QLatin1String("message"));
    // An absent key reads as undefined, which isn't a string, so it ends here too.
    if (!kind.isString() || !message.isString())
        return std::nullopt;
    // A kind this side doesn't know yet is a failure its message explains.
    return NotesHostError(kindNamed(kind.toString()).value_or(Kind::failed), message.toString());
}

} // namespace kestrin
