// Reads the body of a streamed chat completion (server-sent events) as it
// arrives: bytes are split into lines before any decoding, so a character cut
// between two network reads is never damaged; text deltas pass through the
// secret vault's stream restore; tool-call fragments are gathered by index
// and handed out once, when the reply ends. A reply ends with "[DONE]" or a
// finish reason; a body that stops before either was cut off, whatever the
// transport said, and its tool calls are never handed out.
#pragma once

#include "privacy/SecretVault.h"
#include "models/OpenRouter.h"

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
    // text and the tool calls are released. Returns the closing events. When
    // the body was cut off (see cutOff()) only the last line's text is
    // returned; the held-back text and the tool calls are dropped.
    QList<StreamEvent> finish();

    // True after the "[DONE]" line.
    bool done() const { return done_; }
    // True once the reply said it was over: "[DONE]" or a finish reason.
    bool ended() const { return done_ || finishReason_; }
    // After finish(): the body carried chat chunks but stopped before the
    // reply ended. A body without any chunk is an empty reply, not a cut one.
    bool cutOff() const { return cutOff_; }
    // Whether any line was a chat chunk.
    bool sawChunk() const { return sawChunk_; }
    // No chunk, but lines of something else: data that isn't a chunk, or a
    // body that isn't a stream of events at all. Such a reply is broken, not empty.
    bool unreadable() const { return !sawChunk_ && sawOther_; }
    // The message of an error object the service sent in the stream; empty for none.
    const QString& serviceError() const { return serviceError_; }

    // One line of the body, without its line break.
    void readLine(const QByteArray& line, QList<StreamEvent>& out);

    // An accumulated (name, arguments) pair as a tool call.
    static ToolCall toolCall(const QString& name, const QString& arguments);

private:
    QByteArray buffer_;
    bool done_ = false;
    bool finished_ = false;
    bool finishReason_ = false;
    bool sawChunk_ = false;
    bool cutOff_ = false;
    bool sawOther_ = false;
    QString serviceError_;
    SecretVault::Stream vault_;
    QMap<qint64, QPair<QString, QString>> tools_;
};

} // namespace kestrin::OpenRouter
