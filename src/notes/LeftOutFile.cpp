// The left-out list as JSON.
#include "notes/LeftOutFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {

// Converts the list to a compact JSON array and back, in the same order. Reading never fails
// outright: malformed JSON gives a null document, whose array is empty.
QByteArray LeftOutFile::toJson(const QList<LeftOutFile>& files)
{
    QJsonArray out;
    for (const LeftOutFile& f : files)
        out.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("reason"), f.reason}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QList<LeftOutFile> LeftOutFile::fromJson(const QByteArray& json)
{
    QList<LeftOutFile> files;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    for (const QJsonValue& v : doc.array()) {
        // An entry that is no object becomes an empty one here and then fails the test for two
        // texts.
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("name")).isString() && o.value(QStringLiteral("reason")).isString())
            files.append({o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("reason")).toString()});
    }
    return files;
}

} // namespace kestrin
