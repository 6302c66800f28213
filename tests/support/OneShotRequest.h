// The one message of a one-shot request: the only chat request the server
// got, with no temperature and a single user message.
#pragma once

#include "support/MockModelServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace kestrin::test {

inline QJsonObject oneShotMessage(const MockModelServer& server)
{
    const QList<RecordedRequest> sent = server.requests("/api/v1/chat/completions");
    EXPECT_EQ(sent.size(), 1);
    if (sent.isEmpty())
        return {};
    const QJsonObject body = sent.front().json();
    EXPECT_FALSE(body.contains("temperature"));
    const QJsonArray messages = body.value("messages").toArray();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().toObject().value("role").toString(), "user");
    return messages.first().toObject();
}

} // namespace kestrin::test
