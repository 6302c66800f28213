// A small JSON writer with a fixed layout: Qt's own writer indents by four
// and cannot be told to sort keys by code point or to write "[]" for an
// empty list, and the tool's output is an interface.
#include "cli/Json.h"

#include "cli/Tool.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kestrin::cli {

namespace {

void writeString(QString& out, const QString& s)
{
    out += u'"';
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    out += u'"';
}

void writeNumber(QString& out, double d)
{
    if (!std::isfinite(d)) {
        out += QLatin1String("null");
        return;
    }
    // Whole numbers (counts) print without a fraction; others in the shortest
    // form that reads back as the same double, so 0.04 stays 0.04.
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out += QString::number(static_cast<long long>(d));
        return;
    }
    out += QString::number(d, 'g', QLocale::FloatingPointShortest);
}

void writeValue(QString& out, const QJsonValue& v, int depth);

void indent(QString& out, int depth) { out += QString(depth * 2, u' '); }

void writeObject(QString& out, const QJsonObject& o, int depth)
{
    if (o.isEmpty()) {
        out += QLatin1String("{}");
        return;
    }
    QStringList keys = o.keys();
    // Code-point order: QString's operator< compares UTF-16 units, which
    // differs from code points only between surrogates and U+E000..U+FFFF.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    });
    out += QLatin1String("{\n");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        indent(out, depth + 1);
        writeString(out, keys[i]);
        out += QLatin1String(": ");
        writeValue(out, o.value(keys[i]), depth + 1);
        out += i + 1 < keys.size() ? QLatin1String(",\n") : QLatin1String("\n");
    }
    indent(out, depth);
    out += u'}';
}

void writeArray(QString& out, const QJsonArray& a, int depth)
{
    if (a.isEmpty()) {
        out += QLatin1String("[]");
        return;
    }
    out += QLatin1String("[\n");
    for (qsizetype i = 0; i < a.size(); ++i) {
        indent(out, depth + 1);
        writeValue(out, a.at(i), depth + 1);
        out += i + 1 < a.size() ? QLatin1String(",\n") : QLatin1String("\n");
    }
    indent(out, depth);
    out += u']';
}

void writeValue(QString& out, const QJsonValue& v, int depth)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += QLatin1String("null"); break;
    case QJsonValue::Bool: out += v.toBool() ? QLatin1String("true") : QLatin1String("false"); break;
    case QJsonValue::Double: writeNumber(out, v.toDouble()); break;
    case QJsonValue::String: writeString(out, v.toString()); break;
    case QJsonValue::Array: writeArray(out, v.toArray(), depth); break;
    case QJsonValue::Object: writeObject(out, v.toObject(), depth); break;
    }
}

} // namespace

QByteArray jsonText(const QJsonObject& object)
{
    QString out;
    writeObject(out, object, 0);
    return out.toUtf8();
}

void printJSON(const QJsonObject& object) { printLine(QString::fromUtf8(jsonText(object))); }

} // namespace kestrin::cli
