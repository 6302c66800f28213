// JSON form of a chat message.
#include "models/ChatMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrin {

namespace {

// A JSON string literal for `s`, escaped as the JSON writer escapes it.
QByteArray jsonString(const QString& s)
{
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

} // namespace

QByteArray ChatMessage::encoded() const
{
    return "{\"role\":" + jsonString(role) + ",\"content\":" + jsonString(content) + "}";
}

} // namespace kestrin
