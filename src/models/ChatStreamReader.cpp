// Server-sent events of a chat completion, line by line.
#include "models/ChatStreamReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin::OpenRouter {

// Turns the bytes of a streamed reply into events in two phases. feed() cuts complete lines out of
// buffer_ and passes each to readLine(), which appends text events at once but only gathers
// tool-call fragments in tools_. finish() reads what is left in buffer_, then empties vault_ and
// turns tools_ into calls through toolCall(). Chunks must arrive in body order, because text
// restoring and fragment joining both carry state from line to line. After finish(), both methods
// return an empty list.
QList<StreamEvent> ChatStreamReader::feed(const QByteArray& bytes)
{
    QList<StreamEvent> out;
    if (done_ || finished_)
        return out;
    buffer_.append(bytes);
    qsizetype start = 0;
    // readLine() sets done_ on the end marker, so lines already buffered behind it are not read.
    while (!done_) {
        // Lines end in LF, CRLF or a lone CR. A CR at the very end may be the
        // first half of a CRLF, so it waits for the next bytes.
        qsizetype i = start;
        const qsizetype n = buffer_.size();
        while (i < n && buffer_[i] != '\n' && buffer_[i] != '\r')
            ++i;
        if (i == n || (buffer_[i] == '\r' && i + 1 == n))
            break;
        // A CR is read only with the byte after it.
        Q_ASSERT(buffer_[i] == '\n' || i + 1 < n);
        const QByteArray line = buffer_.mid(start, i - start);
        // For "ab\r\ncd" the scan stops at i = 2 and start becomes 4; with a lone CR or LF it
        // would become 3.
        start = (buffer_[i] == '\r' && buffer_[i + 1] == '\n') ? i + 2 : i + 1;
        readLine(line, out);
    }
    Q_ASSERT(start <= buffer_.size());
    // Consumed lines are dropped in one go after the loop; an unfinished line stays at the front
    // for the next call.
    buffer_.remove(0, start);
    if (done_)
        buffer_.clear();
    return out;
}

QList<StreamEvent> ChatStreamReader::finish()
{
    QList<StreamEvent> out;
    if (finished_)
        return out;
    if (!done_ && !buffer_.isEmpty()) {
        QByteArray rest = buffer_;
        // feed() held this CR back in case an LF followed; with the body over, it is a line break
        // by itself.
        if (rest.endsWith('\r'))
            rest.chop(1);
        readLine(rest, out);
    }
    buffer_.clear();
    finished_ = true;

    // Tested only after the last line is read, since that line may carry the finish reason or the
    // end marker.
    if (sawChunk_ && !ended()) {
        cutOff_ = true;
        vault_.pending.clear();
        tools_.clear();
        return out;
    }
    const QString tail = SecretVault::shared().restore(vault_.pending);
    vault_.pending.clear();
    if (!tail.isEmpty())
        out.append(StreamEvent::makeText(tail));
    if (!tools_.isEmpty()) {
        QList<ToolCall> calls;
        for (auto it = tools_.cbegin(); it != tools_.cend(); ++it) // QMap: ascending index
            calls.append(toolCall(it->first, it->second));
        tools_.clear();
        out.append(StreamEvent::makeTools(std::move(calls)));
    }
    return out;
}

void ChatStreamReader::readLine(const QByteArray& line, QList<StreamEvent>& out)
{
    if (done_)
        return;
    if (!line.startsWith("data: ")) {
        // Blank lines, comments and the other fields of an event are the
        // stream's own; any other line means the body is no event stream.
        static const QByteArrayList fields{"data:", "event:", "id:", "retry:"};
        bool known = line.trimmed().isEmpty() || line.startsWith(':');
        for (const QByteArray& field : fields)
            known = known || line.startsWith(field);
        sawOther_ = sawOther_ || !known || line.startsWith("data:");
        return;
    }
    const QByteArray payload = line.mid(6);
    if (payload == "[DONE]") {
        done_ = true;
        return;
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        sawOther_ = true;
        return;
    }
    // Read before the check of choices, so an error object sent without choices still leaves its
    // message. The first non-empty message is kept.
    const QJsonValue error = doc.object().value(QLatin1String("error"));
    if (error.isObject() && serviceError_.isEmpty())
        serviceError_ = error.toObject().value(QLatin1String("message")).toString();
    const QJsonValue choicesValue = doc.object().value(QLatin1String("choices"));
    if (!choicesValue.isArray()) {
        sawOther_ = true;
        return;
    }
    const QJsonArray choices = choicesValue.toArray();
    // An empty list sets neither sawChunk_ nor sawOther_.
    if (choices.isEmpty())
        return;
    for (const QJsonValue& c : choices) {
        if (!c.isObject()) {
            sawOther_ = true;
            return;
        }
    }
    const QJsonValue deltaValue = choices.first().toObject().value(QLatin1String("delta"));
    if (!deltaValue.isObject()) {
        sawOther_ = true;
        return;
    }
    const QJsonObject delta = deltaValue.toObject();
    sawChunk_ = true;
    // A finish reason marks the reply as ended but leaves done_ unset, so later lines are still
    // read.
    const QJsonValue reason = choices.first().toObject().value(QLatin1String("finish_reason"));
    if (reason.isString() && !reason.toString().isEmpty())
        finishReason_ = true;

    const QJsonValue content = delta.value(QLatin1String("content"));
    if (content.isString() && !content.toString().isEmpty()) {
        QString shown = vault_.feed(content.toString());
        // The result can be empty although content was not; no event is sent then.
        if (!shown.isEmpty())
            out.append(StreamEvent::makeText(std::move(shown)));
    }

    const QJsonValue calls = delta.value(QLatin1String("tool_calls"));
    if (!calls.isArray())
        return;
    const QJsonArray list = calls.toArray();
    // The whole list is checked first, so one malformed entry keeps every fragment of this line
    // out of tools_.
    for (const QJsonValue& e : list) {
        if (!e.isObject())
            return;
    }
    for (const QJsonValue& e : list) {
        const QJsonObject call = e.toObject();
        const QJsonValue indexValue = call.value(QLatin1String("index"));
        // Only a whole number counts as an index; anything else joins call 0.
        qint64 index = 0;
        if (indexValue.isDouble()) {
            const double d = indexValue.toDouble();
            // 2.0 survives the round trip and gives index 2; 1.5 comes back as 1.0, differs, and
            // leaves index at 0.
            if (d == double(qint64(d)))
                index = qint64(d);
        }
        const QJsonObject function = call.value(QLatin1String("function")).toObject();
        // Creates an empty pair on first sight of an index. Later fragments are appended, so
        // `{"a"` followed by `:1}` becomes `{"a":1}`.
        QPair<QString, QString>& pair = tools_[index];
        const QJsonValue name = function.value(QLatin1String("name"));
        const QJsonValue arguments = function.value(QLatin1String("arguments"));
        if (name.isString())
            pair.first += name.toString();
        if (arguments.isString())
            pair.second += arguments.toString();
    }
}

ToolCall ChatStreamReader::toolCall(const QString& name, const QString& arguments)
{
    ToolCall call;
    call.name = name;
    // Parsed before restoring, so a restored value containing quotes can't break the JSON. Text
    // that is no JSON object leaves call.arguments as constructed, and the call keeps its name.
    const QJsonDocument doc = QJsonDocument::fromJson(arguments.toUtf8());
    if (doc.isObject()) {
        const QJsonValue restored = SecretVault::shared().restoreJSON(QJsonValue(doc.object()));
        if (restored.isObject())
            call.arguments = restored.toObject();
    }
    return call;
}

} // namespace kestrin::OpenRouter
