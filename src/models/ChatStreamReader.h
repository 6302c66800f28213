// Reads the body of a streamed chat completion (server-sent events) as it
// arrives: bytes are split into lines before any decoding, so a character cut
// between two network reads is never damaged; text deltas pass through the
// secret vault's stream restore; tool-call fragments are gathered by index
// and handed out once, when the reply ends.
#pragma once

#include "models/OpenRouter.h"
#include "privacy/SecretVault.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

namespace kestrin::OpenRouter {

class ChatStreamReader {
public:
    // Takes the next bytes of the body and returns the text events they
    // complete. Once the reply is over (a "[DONE]" line) further bytes are ignored.
    QList<StreamEvent> feed(const QByteArray& bytes);

    // The body ended: the last unterminated line is read, then the held-back
    // text and the tool calls are released. Returns the closing events.
    QList<StreamEvent> finish();

    // True after the "[DONE]" line.
    bool done() const { return done_; }

    // One line of the body, without its line break.
    void readLine(const QByteArray& line, QList<StreamEvent>& out);

    // An accumulated (name, arguments) pair as a tool call.
    static ToolCall toolCall(const QString& name, const QString& arguments);

private:
    QByteArray buffer_;
    bool done_ = false;
    bool finished_ = false;
    SecretVault::Stream vault_;
    QMap<qint64, QPair<QString, QString>> tools_;
};

} // namespace kestrin::OpenRouter
