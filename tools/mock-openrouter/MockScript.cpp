// Script parsing and reply building for the mock model service.
#include "MockScript.h"

#include <QJsonDocument>
#include <QSet>

namespace mock {

namespace {

// QJsonDocument holds only an object or an array, so any other value takes a detour: "x" is
// written as ["x"] and loses its first and last byte. An undefined value comes out as null.
QByteArray compact(const QJsonValue& v)
{
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: written inside an array, then unwrapped.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// The blank line ends a server-sent event. The payload must not contain a raw line break, which
// compact JSON guarantees because it escapes those inside strings.
QByteArray dataLine(const QByteArray& payload) { return "data: " + payload + "\n\n"; }

// Wraps a delta in the envelope of a streamed completion, always as choice 0. The delta goes in
// unchanged, so a script can also send shapes a client does not expect.
QByteArray chunkWithDelta(const QJsonObject& delta)
{
    const QJsonObject chunk{{"id", "gen-mock"},
                            {"object", "chat.completion.chunk"},
                            {"model", "mock/model"},
                            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", delta}}}}};
    return dataLine(compact(chunk));
}

// Copies only the fields the script gives, so a tool call can be split over several events: the
// first with "id" and "name", later ones with just "index" and a piece of "arguments".
QJsonObject toolDelta(const QJsonObject& tool)
{
    QJsonObject call;
    if (tool.contains("index"))
        call.insert("index", tool.value("index"));
    if (tool.contains("id"))
        call.insert("id", tool.value("id"));
    call.insert("type", "function");
    QJsonObject function;
    if (tool.contains("name"))
        function.insert("name", tool.value("name"));
    if (tool.contains("arguments"))
        function.insert("arguments", tool.value("arguments"));
    call.insert("function", function);
    return call;
}

} // namespace

// Checks the replies up front, so that a mistake in a script stops the server at its start instead
// of showing up as an odd answer later. `error` may be null, and it is set only on failure.
std::optional<Script> Script::parse(const QByteArray& json, QString* error)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = err.error != QJsonParseError::NoError ? err.errorString()
                                                           : QStringLiteral("the script is not a JSON object");
        return std::nullopt;
    }
    Script script;
    const QJsonObject root = doc.object();
    // Other keys at the top level are ignored, and a null endpoint counts as absent.
    for (const char* endpoint : {"chat", "key", "zid"}) {
        const QJsonValue v = root.value(QLatin1String(endpoint));
        if (v.isUndefined() || v.isNull())
            continue;
        // A single reply may stand without a list around it: {"chat": {...}} is read like {"chat":
        // [{...}]}.
        QJsonArray list = v.isArray() ? v.toArray() : QJsonArray{v};
        for (const QJsonValue& r : list) {
            if (!r.isObject()) {
                if (error)
                    *error = QStringLiteral("every reply of \"%1\" must be an object").arg(QLatin1String(endpoint));
                return std::nullopt;
            }
            // A misspelt match field would quietly match everything.
            const QJsonValue match = r.toObject().value("match");
            // Only a missing "match" is skipped. A null one goes on and is refused below, since
            // next() treats the mere presence of the key as routing.
            if (match.isUndefined())
                continue;
            const QStringList known = {"model", "tools", "stream", "lastUserContains"};
            // For a "match" that is not an object, toObject() is empty and this loop does nothing,
            // so the check after it reports the problem.
            for (const QString& field : match.toObject().keys()) {
                if (!known.contains(field)) {
                    if (error)
                        *error = QStringLiteral("unknown match field \"%1\"").arg(field);
                    return std::nullopt;
                }
            }
            if (!match.isObject()) {
                if (error)
                    *error = QStringLiteral("\"match\" must be an object");
                return std::nullopt;
            }
        }
        script.replies_.insert(QLatin1String(endpoint), list);
    }
    for (const QJsonValue& k : root.value("acceptedKeys").toArray())
        script.acceptedKeys_.append(k.toString());
    return script;
}

// Each call uses up a reply, so it changes spent_ and used_ and concurrent callers must take
// turns. With the list A, B(match), C(match), requests that fit both B and C get B, C, C, while
// requests that fit neither get A each time.
std::optional<QJsonObject> Script::next(const QString& endpoint, const QByteArray& requestBody)
{
    const auto it = replies_.constFind(endpoint);
    if (it == replies_.constEnd() || it->isEmpty())
        return std::nullopt;
    const QJsonArray& list = *it;
    // A body that is not a JSON object becomes an empty request. It can still satisfy a match such
    // as {"tools": false}.
    const QJsonObject request = QJsonDocument::fromJson(requestBody).object();

    // Routed replies first: the first unused one whose match holds, else the
    // last one that holds again.
    QList<int> holding;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject reply = list.at(i).toObject();
        if (reply.contains("match") && matches(reply.value("match").toObject(), request))
            holding.append(i);
    }
    // Holds positions in the endpoint's list, which stay valid because the list does not change
    // after parsing.
    QSet<int>& spent = spent_[endpoint];
    for (int i : holding) {
        if (!spent.contains(i)) {
            spent.insert(i);
            return list.at(i).toObject();
        }
    }
    // The repeated reply is the last one that fits this request, which need not be the one given
    // out most recently.
    if (!holding.isEmpty())
        return list.at(holding.last()).toObject();

    // The others in order, the last one repeating.
    QList<int> ordered;
    for (int i = 0; i < list.size(); ++i)
        if (!list.at(i).toObject().contains("match"))
            ordered.append(i);
    // With only routed replies and none that fits, the caller gets nothing and has to supply its
    // own answer.
    if (ordered.isEmpty())
        return std::nullopt;
    int& used = used_[endpoint];
    // The counter keeps growing and the index is capped: with two replies, counts 0, 1, 2 give
    // positions 0, 1, 1. The list is not empty here, so the cap is at least 0.
    const int i = ordered.at(std::min(used, int(ordered.size()) - 1));
    ++used;
    return list.at(i).toObject();
}

QString lastUserText(const QJsonObject& request)
{
    const QJsonArray messages = request.value("messages").toArray();
    // Searches from the end and stops at the first user message found, even one without text. The
    // index must be signed for the loop to end at -1.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value("role").toString() != QLatin1String("user"))
            continue;
        const QJsonValue content = message.value("content");
        if (!content.isArray())
            return content.toString();
        QStringList parts;
        // A part without "text", such as an image, adds an empty string and so leaves an empty
        // line in the joined text.
        for (const QJsonValue& part : content.toArray())
            parts.append(part.toObject().value("text").toString());
        return parts.join(QLatin1Char('\n'));
    }
    return {};
}

// Fields that `match` does not name are not checked, so an empty object fits every request.
bool matches(const QJsonObject& match, const QJsonObject& request)
{
    if (match.contains("model") && request.value("model").toString() != match.value("model").toString())
        return false;
    if (match.contains("tools")) {
        // A missing list and an empty one both count as no tools. In the same way, a missing
        // "stream" counts as false below.
        const bool hasTools = !request.value("tools").toArray().isEmpty();
        if (hasTools != match.value("tools").toBool())
            return false;
    }
    if (match.contains("stream") && request.value("stream").toBool() != match.value("stream").toBool())
        return false;
    if (match.contains("lastUserContains")
        && !lastUserText(request).contains(match.value("lastUserContains").toString()))
        return false;
    return true;
}

// Turns one item into at most one chunk. The keys are tried in a fixed order and the first that
// applies decides: {"delayMs": 50, "text": "x"} is only a pause. An item with no known key sends
// nothing.
QList<Chunk> eventChunks(const QJsonValue& item)
{
    if (item.isString())
        return {{Chunk::Kind::Bytes, chunkWithDelta(QJsonObject{{"content", item.toString()}}), 0}};
    const QJsonObject o = item.toObject();
    if (o.contains("delayMs"))
        return {{Chunk::Kind::Pause, {}, o.value("delayMs").toInt()}};
    // "break" and "done" count only when true; a false value falls through to the keys after them.
    if (o.value("break").toBool())
        return {{Chunk::Kind::Break, {}, 0}};
    if (o.value("done").toBool())
        return {{Chunk::Kind::Bytes, dataLine("[DONE]"), 0}};
    if (o.contains("text"))
        return {{Chunk::Kind::Bytes, chunkWithDelta(QJsonObject{{"content", o.value("text")}}), 0}};
    if (o.contains("tool")) {
        const QJsonValue t = o.value("tool");
        QJsonArray calls;
        for (const QJsonValue& one : t.isArray() ? t.toArray() : QJsonArray{t})
            calls.append(toolDelta(one.toObject()));
        QJsonObject delta{{"tool_calls", calls}};
        if (o.contains("text"))
            delta.insert("content", o.value("text"));
        return {{Chunk::Kind::Bytes, chunkWithDelta(delta), 0}};
    }
    if (o.contains("delta"))
        return {{Chunk::Kind::Bytes, chunkWithDelta(o.value("delta").toObject()), 0}};
    if (o.contains("data"))
        return {{Chunk::Kind::Bytes, dataLine(compact(o.value("data"))), 0}};
    // Only one line break is added, so the event stays open until the script sends an empty line.
    // This allows comments, odd fields and events spread over several lines.
    if (o.contains("line"))
        return {{Chunk::Kind::Bytes, o.value("line").toString().toUtf8() + "\n", 0}};
    // Base64 lets a script send bytes that JSON text cannot hold, such as half of a UTF-8
    // character.
    if (o.contains("bytes"))
        return {{Chunk::Kind::Bytes, QByteArray::fromBase64(o.value("bytes").toString().toLatin1()), 0}};
    return {};
}

// Answers are chosen per question in this order: the explicit one, the first rule that fits, then
// a default by type. A question of another type that no rule fits is left out of the result.
QJsonObject zidAnswers(const QJsonObject& spec, const QByteArray& requestBody)
{
    const QJsonObject request = QJsonDocument::fromJson(requestBody).object();
    const QJsonObject questions = request.value("questions").toObject();
    const QJsonObject explicitAnswers = spec.value("answers").toObject();
    const QJsonObject defaults = spec.value("defaults").toObject();
    const QJsonArray rules = spec.value("rules").toArray();

    // What each question is about: the item of the state whose "ref" is the
    // question's key (notes, folders and pairs sit in lists of the state).
    QMap<QString, QString> items;
    for (const QJsonValue& list : request.value("state").toObject()) {
        // Values of the state that are not lists give an empty array here and are skipped. If two
        // items share a "ref", the later one stays.
        for (const QJsonValue& item : list.toArray()) {
            const QString ref = item.toObject().value("ref").toString();
            if (!ref.isEmpty())
                items.insert(ref, QString::fromUtf8(compact(item)));
        }
    }

    QJsonObject answers;
    for (auto it = questions.constBegin(); it != questions.constEnd(); ++it) {
        const QString key = it.key();
        if (explicitAnswers.contains(key)) {
            answers.insert(key, explicitAnswers.value(key));
            continue;
        }
        const QJsonObject question = it.value().toObject();
        // Rules search the compact JSON, field names included, so a needle that spans a field and
        // its value must be written without spaces, as in "type":"choice".
        const QString text = QString::fromUtf8(compact(question));
        bool matched = false;
        for (const QJsonValue& r : rules) {
            const QJsonObject rule = r.toObject();
            const QString needle = rule.value("contains").toString();
            const QString about = rule.value("about").toString();
            // The checks for empty text are needed because every string contains the empty one, so
            // a rule lacking one of the fields would fit everything. A rule with both fields
            // applies when either fits.
            if ((!needle.isEmpty() && text.contains(needle))
                || (!about.isEmpty() && items.value(key).contains(about))) {
                // A rule without "answer" leaves the question unanswered, because inserting an
                // undefined value removes the key. It still counts as matched, so no default
                // follows.
                answers.insert(key, rule.value("answer"));
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const QString type = question.value("type").toString();
        if (type == QLatin1String("noul")) {
            answers.insert(key, QJsonObject{{"noul", defaults.contains("noul") ? defaults.value("noul") : 0.5}});
        } else if (type == QLatin1String("choice")) {
            const QJsonObject criteria = question.value("criteria").toObject();
            const QJsonObject given = defaults.value("choice").toObject();
            QJsonObject probabilities;
            QString best;
            double bestP = -1;
            for (const QString& label : criteria.keys()) {
                // Without given values each label gets an equal share, 0.25 for four labels. With
                // them, a label not listed gets 0, and the values are not scaled to add up to 1.
                const double p =
                    given.isEmpty() ? 1.0 / std::max<qsizetype>(1, criteria.size()) : given.value(label).toDouble(0);
                probabilities.insert(label, p);
                // Keys come sorted and the comparison is strict, so a tie goes to the label that
                // sorts first; with an even split that is the first label.
                if (p > bestP) {
                    bestP = p;
                    best = label;
                }
            }
            // Without labels the loop leaves bestP at -1, so the confidence is raised to 0 and the
            // choice stays empty.
            answers.insert(
                key,
                QJsonObject{{"probabilities", probabilities}, {"choice", best}, {"confidence", std::max(0.0, bestP)}});
        }
    }
    return answers;
}

// Picks the body from the first key present, in the order of the branches below. Options such as
// "status" and "headers" apply to every kind of body.
Reply buildReply(const QJsonObject& spec, const QByteArray& requestBody)
{
    Reply r;
    r.status = spec.value("status").toInt(200);
    r.delayMs = spec.value("delayMs").toInt(0);
    r.repeat = spec.value("repeat").toBool(false);
    r.holdUntil = spec.value("holdUntil").toInt(0);
    const QJsonObject headers = spec.value("headers").toObject();
    // Header values must be strings in the script: toString() turns a number into an empty value,
    // so write "5" and not 5.
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        r.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});

    if (spec.contains("events")) {
        r.streamed = true;
        r.contentType = "text/event-stream";
        for (const QJsonValue& item : spec.value("events").toArray())
            r.chunks.append(eventChunks(item));
        // The end marker is added unless "done" is false, which lets a script end a stream without
        // it.
        if (spec.value("done").toBool(true))
            r.chunks.append({Chunk::Kind::Bytes, dataLine("[DONE]"), 0});
    } else if (spec.contains("body")) {
        r.body = spec.value("body").toString().toUtf8();
        r.contentType = spec.value("contentType").toString("text/plain").toUtf8();
    } else if (spec.contains("json")) {
        r.body = compact(spec.value("json"));
    } else if (spec.contains("content")) {
        const QJsonObject message{{"role", "assistant"}, {"content", spec.value("content")}};
        r.body = compact(QJsonObject{
            {"id", "gen-mock"},
            {"object", "chat.completion"},
            {"model", "mock/model"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
    } else if (spec.contains("answers") || spec.contains("defaults") || spec.contains("rules")
               || spec.value("zid").toBool()) {
        // Uses the request body, since the answers are keyed by the questions it asks.
        r.body = compact(QJsonObject{{"answers", zidAnswers(spec, requestBody)}});
    } else if (r.status != 200) {
        // An error status alone is enough for an error body: {"status": 429} gives code 429 with
        // the message "Mock error".
        r.body = compact(QJsonObject{
            {"error", QJsonObject{{"code", r.status}, {"message", spec.value("message").toString("Mock error")}}}});
    } else {
        r.body = "{}";
    }
    // Comes last so that a script can override the type set by any branch, the event stream
    // included.
    if (spec.contains("contentType"))
        r.contentType = spec.value("contentType").toString().toUtf8();
    return r;
}

} // namespace mock
