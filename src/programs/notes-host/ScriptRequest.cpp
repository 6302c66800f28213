// The single-note script's request and the failures its statements raise.
#include "ScriptRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrin::notes_host {

// The text goes in whole between the fixed prefix and the number: "TypeError: x" gives "execution
// error: Error: TypeError: x (-2700)".
ScriptError jsError(const QString& what)
{
    return {QStringLiteral("execution error: Error: %1 (-2700)").arg(what).toUtf8()};
}

ScriptError cantGet() { return {QStringLiteral("execution error: Error: Error: Can’t get object. (-1728)").toUtf8()}; }

ScriptError cantConvert()
{
    return {QStringLiteral("execution error: Error: Error: Can’t convert types. (-1700)").toUtf8()};
}

std::optional<QJsonValue> parseArgument(const QStringList& argv)
{
    if (argv.isEmpty())
        return std::nullopt;
    // The log's op name and the run read the same request, which may hold a
    // note of megabytes: it is parsed once. The kept copy shares the text, so
    // the same data means the same request.
    static QString parsedText;
    // Empty after a failed parse too, so asking again about the same bad text gives the same
    // answer without parsing it again.
    static std::optional<QJsonValue> parsed;
    const QString& text = argv.first();
    // Compares address and length, not characters. parsedText holds a reference to the buffer, so
    // no other string can take that address while it is kept.
    if (!parsedText.isNull() && parsedText.constData() == text.constData() && parsedText.size() == text.size())
        return parsed;
    QJsonParseError error{};
    // The brackets let a bare value such as 5 or null parse as the one element of an array.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    parsedText = text;
    // Empty text becomes [] and "1,2" becomes two elements; neither is a single JSON value, so
    // both count as unparsed.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        parsed.reset();
    else
        parsed = doc.array().first();
    return parsed;
}

QString jsString(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Undefined: return QStringLiteral("undefined");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::String: return v.toString();
    case QJsonValue::Array: {
        QStringList parts;
        // Null elements become empty text and nested arrays flatten through the recursion:
        // [1,null,[2,3]] gives "1,,2,3".
        for (const QJsonValue& e : v.toArray())
            parts.append(e.isNull() || e.isUndefined() ? QString() : jsString(e));
        return parts.join(QLatin1Char(','));
    }
    case QJsonValue::Object: return QStringLiteral("[object Object]");
    }
    return {};
}

// Empty arrays and objects count as true, as does the text "0"; null and undefined fall to the
// default.
bool truthy(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Bool: return v.toBool();
    case QJsonValue::Double: return v.toDouble() != 0;
    case QJsonValue::String: return !v.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object: return true;
    default: return false;
    }
}

// A missing or non-text op gives an empty string, where html() throws.
QString Request::op() const
{
    const QJsonValue v = value("op");
    return v.isString() ? v.toString() : QString();
}

QString Request::html() const
{
    const QJsonValue h = value("html");
    // A missing key reads as Undefined and fails here too; empty text passes.
    if (!h.isString())
        throw cantConvert();
    return h.toString();
}

Request requestOf(const QStringList& argv)
{
    const std::optional<QJsonValue> parsed = parseArgument(argv);
    if (!parsed)
        throw jsError(QStringLiteral("SyntaxError: JSON Parse error: Unexpected identifier \"%1\"")
                          .arg(argv.isEmpty() ? QStringLiteral("undefined") : argv.first().left(20)));
    if (parsed->isNull())
        throw jsError(QStringLiteral("TypeError: null is not an object (evaluating 'p.op')"));
    // Values such as 5 or [1] become an empty request, whose op() is empty and whose html()
    // throws.
    return {parsed->isObject() ? parsed->toObject() : QJsonObject{}};
}

} // namespace kestrin::notes_host
