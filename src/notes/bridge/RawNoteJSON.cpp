// Ordered writing of RawNote JSON (Qt's own writer sorts keys) and its decoding.
#include "notes/bridge/RawNoteJSON.h"
#include "base/DecodeError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin::RawNoteJSON {

namespace {

const QString kNotJSON = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

QList<std::pair<const char*, QString>> fields(const RawNote& n)
{
    QList<std::pair<const char*, QString>> out{{"id", n.id}, {"title", n.title}, {"body", n.body}, {"folder", n.folder}};
    if (n.folderId)
        out.append({"folderId", *n.folderId});
    out.append({"created", n.created});
    out.append({"modified", n.modified});
    return out;
}

QJsonDocument parse(const QByteArray& json)
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(kNotJSON);
    return doc;
}

} // namespace

QByteArray quote(const QString& text)
{
    // Qt's writer escapes exactly what JSON needs; take the one string back out of an array.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray compact(const RawNote& note)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : fields(note)) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        out += quote(value);
    }
    out += '}';
    return out;
}

QByteArray prettyList(const QList<RawNote>& notes)
{
    if (notes.isEmpty())
        return "[\n\n]\n";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < notes.size(); ++i) {
        out += "  {\n";
        const auto f = fields(notes[i]);
        for (qsizetype k = 0; k < f.size(); ++k) {
            out += "    \"";
            out += f[k].first;
            out += "\" : ";
            out += quote(f[k].second);
            out += k + 1 < f.size() ? ",\n" : "\n";
        }
        out += i + 1 < notes.size() ? "  },\n" : "  }\n";
    }
    out += "]\n";
    return out;
}

RawNote decode(const QByteArray& json)
{
    const QJsonDocument doc = parse(json);
    if (!doc.isObject())
        throw DecodeError(kNotJSON);
    return RawNote::fromJson(doc.object());
}

QList<RawNote> decodeList(const QByteArray& json)
{
    const QJsonDocument doc = parse(json);
    if (!doc.isArray())
        throw DecodeError(kNotJSON);
    QList<RawNote> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (!v.isObject())
            throw DecodeError(kNotJSON);
        out.append(RawNote::fromJson(v.toObject()));
    }
    return out;
}

} // namespace kestrin::RawNoteJSON
