// One message of a chat request: the role as the caller names it and its text.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrin {

struct ChatMessage {
    QString role;
    QString content;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
    }

    // Compact JSON with `role` before `content`.
    QByteArray encoded() const;

    // Both keys must be present and hold text.
    static std::optional<ChatMessage> fromJson(const QJsonValue& value)
    {
        const QJsonObject o = value.toObject();
        const QJsonValue r = o.value(QStringLiteral("role"));
        const QJsonValue c = o.value(QStringLiteral("content"));
        if (!value.isObject() || !r.isString() || !c.isString())
            return std::nullopt;
        return ChatMessage{r.toString(), c.toString()};
    }

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

} // namespace kestrin
