/*
 * Each request runs through the same three steps: a pure builder makes the prompt, the model
 * client is awaited, and a pure reader turns the reply into a value. The JSON readers cut from the
 * first opening bracket to the last closing one, so chatter or code fences around the JSON don't
 * matter. They differ in what happens to a bad reply: tags, tidying and voice throw, while name
 * fixing falls back to the note it was given. The rewrite expects plain text and only trims it.
 * Nothing is shared between calls but the constants.
 */
#include "ask/WritingPrompts.h"

#include "base/DecodeError.h"
#include "text/Graphemes.h"
#include "models/OpenRouter.h"
#include "models/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace kestrin::WritingPrompts {

// The joined tag names go between this text and kTagsSecond, which opens with the full stop that
// ends the sentence. With no tags the gap stays empty.
const char kTagsFirst[] =
    "Suggest 2-5 short lowercase tags for this note. Prefer reusing these existing tags when they fit: ";
const char kTagsSecond[] = ".\nReply with only a JSON array of strings.\n\nTitle: ";
const char kTidyPrompt[] =
    "Turn this rough capture into a clean note.\nRules: keep EVERY fact exactly as written (names, numbers, "
    "phone numbers, emails, links, dates, amounts); never add facts; keep the user's language; title = specific, max "
    "8 words, no quotes or trailing punctuation; body = tidy plain text: short paragraphs, \"- \" for lists, no "
    "markdown headings, no bold, no title repeated in the body.\nReply with only JSON: {\"title\": \"...\", \"body\": "
    "\"...\"}\n\nCapture:\n";
const char kVoicePrompt[] =
    "Listen to this voice memo and turn it into a clean note.\nRules: keep EVERY fact exactly as spoken (names, "
    "numbers, phone numbers, dates, amounts); drop filler words and false starts; never add facts; keep the speaker's "
    "language; title = specific, max 8 words, no trailing punctuation; body = tidy plain text with short paragraphs "
    "and \"- \" for lists or to-dos; no markdown headings or bold.\nReply with only JSON: {\"title\": \"...\", "
    "\"body\": \"...\", \"transcript\": \"<verbatim transcript>\"}";
// The demand that numbers stay identical is the part readFixedNames can check, by comparing digit
// runs. The reply shape has no transcript because the given one is carried over.
const char kNameFixPrompt[] =
    "A voice memo was transcribed into the note below. Speech recognition often misspells proper nouns. Using the "
    "user's existing notes as a spelling reference, correct ONLY misspelled names of people, companies, places and "
    "products in the note. If a name is not clearly supported by the reference notes, leave it exactly as it is. "
    "Change nothing else: wording, numbers and structure stay identical.\nReply with only JSON: {\"title\": \"...\", "
    "\"body\": \"...\"}\n\nExisting notes (spelling reference):\n";
// This prompt asks for bare text instead of JSON, so rewriteNote has no shape to check.
const char kRewritePrompt[] =
    "Rewrite this note following the instruction. Keep every fact, name, number and link unless the instruction says "
    "otherwise. Keep the first line as the title. Use plain text with \"- \" for lists, no markdown. Reply with only "
    "the rewritten note.\n\nInstruction: ";

namespace {

const QString kTagsUnreadable = QStringLiteral("Couldn't parse tag suggestions");
const QString kTidyUnreadable = QStringLiteral("The AI reply couldn't be read. Try again, or write the note yourself.");
const QString kVoiceUnreadable = QStringLiteral("The voice reply couldn't be read. Try again, or type the note.");

// The text from the first `open` through the last `close`, both included.
std::optional<QString> between(const QString& text, QChar open, QChar close)
{
    // For `Sure: {"a":1} ok` the brackets are at 6 and 12, which gives the 7 characters `{"a":1}`.
    // Searching for the last closer keeps nested objects whole.
    const qsizetype first = text.indexOf(open);
    const qsizetype last = text.lastIndexOf(close);
    // An absent bracket gives -1. The order test catches a closer that stands before the only
    // opener, as in "} {", where the length would come out wrong.
    if (first < 0 || last < 0 || last < first)
        return std::nullopt;
    return text.mid(first, last - first + 1);
}

QList<ChatMessage> userMessage(const QString& prompt) { return {ChatMessage{QStringLiteral("user"), prompt}}; }

// A missing key reads as undefined, so a missing key, a null and a number all fail here. An empty
// string passes.
bool holdsText(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).isString(); }

} // namespace

QString tagsPrompt(const Note& note, const QStringList& existingTags)
{
    // At most the first 60 tags are named, in the caller's order, so the caller decides which ones
    // matter. Title and folder go whole; only the body is cut.
    return QString::fromUtf8(kTagsFirst) + existingTags.mid(0, kTagsNamed).join(QStringLiteral(", "))
           + QString::fromUtf8(kTagsSecond) + note.title + QStringLiteral("\nFolder: ") + note.folder
           + QStringLiteral("\nBody:\n") + text::graphemePrefix(note.body, kTagBodyChars);
}

QString tidyPrompt(const QString& text) { return QString::fromUtf8(kTidyPrompt) + text; }

QString namesPrompt(const VoiceDraft& note, const QStringList& referenceLines)
{
    // fixNames makes the same test before it calls this, so the empty text is never sent as a
    // prompt.
    if (referenceLines.isEmpty())
        return {};
    // As JSON the note has the very shape the reply must have, and its quotes and line breaks are
    // escaped, so they can't blur where a field ends.
    const QJsonObject given{{QStringLiteral("title"), note.title}, {QStringLiteral("body"), note.body}};
    const QString json = QString::fromUtf8(QJsonDocument(given).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(kNameFixPrompt) + referenceLines.join(QLatin1Char('\n'))
           + QStringLiteral("\n\nNote to fix:\n") + json;
}

QString rewritePrompt(const QString& text, const QString& instruction)
{
    return QString::fromUtf8(kRewritePrompt) + instruction + QStringLiteral("\n\nNote:\n") + text;
}

QJsonObject voiceMessage(const QByteArray& recording, const QString& format)
{
    // The content is an array of parts, text and then audio. That is why this returns a raw JSON
    // object while the text requests use ChatMessage.
    const QJsonObject textPart{{QStringLiteral("type"), QStringLiteral("text")},
                               {QStringLiteral("text"), QString::fromUtf8(kVoicePrompt)}};
    // Base64 is plain ASCII, so Latin-1 converts it exactly. It grows the recording by a third: 3
    // bytes become 4 characters.
    const QJsonObject audio{{QStringLiteral("data"), QString::fromLatin1(recording.toBase64())},
                            {QStringLiteral("format"), format}};
    const QJsonObject audioPart{{QStringLiteral("type"), QStringLiteral("input_audio")},
                                {QStringLiteral("input_audio"), audio}};
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                       {QStringLiteral("content"), QJsonArray{textPart, audioPart}}};
}

std::optional<QJsonObject> extractJSONObject(const QString& text)
{
    const std::optional<QString> part = between(text, QLatin1Char('{'), QLatin1Char('}'));
    if (!part)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(part->toUtf8(), &error);
    // Two objects in one reply, as in `{"a":1} {"b":2}`, are cut as a single span. The parser then
    // reports trailing content, and the result is none instead of a guess at which was meant.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// "Call 555-0199 at 9" gives "555", "0199" and "9". Leading zeros survive because the runs stay
// text and are never turned into numbers.
QStringList digitRuns(const QString& text)
{
    QStringList runs;
    QString run;
    // Going by code points keeps digits outside the basic plane in one piece; as UTF-16 they would
    // be surrogate halves with no digit category.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            run += QString::fromUcs4(&c, 1);
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    // A run that reaches the end of the text has no following character to close it, so it is
    // added here.
    if (!run.isEmpty())
        runs.append(run);
    return runs;
}

QStringList readTags(const QString& reply)
{
    const std::optional<QString> part = between(reply, QLatin1Char('['), QLatin1Char(']'));
    if (!part)
        throw DecodeError(kTagsUnreadable);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(part->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw DecodeError(kTagsUnreadable);
    QStringList tags;
    for (const QJsonValue& v : doc.array()) {
        // One element that isn't a string rejects the whole reply. An empty array is accepted and
        // gives no tags, and neither the number of tags nor their case is checked.
        if (!v.isString())
            throw DecodeError(kTagsUnreadable);
        tags.append(v.toString());
    }
    return tags;
}

Draft readDraft(const QString& reply, const QString& failure)
{
    const std::optional<QJsonObject> o = extractJSONObject(reply);
    if (!o || !holdsText(*o, "title") || !holdsText(*o, "body"))
        throw DecodeError(failure);
    return {o->value(QStringLiteral("title")).toString().trimmed(),
            o->value(QStringLiteral("body")).toString().trimmed()};
}

VoiceDraft readVoiceDraft(const QString& reply)
{
    const Draft d = readDraft(reply, kVoiceUnreadable);
    // readDraft has already thrown if this reply holds no object, so the second extraction of the
    // same text has a value and can be dereferenced.
    const std::optional<QJsonObject> o = extractJSONObject(reply);
    // The transcript is optional: when it is missing or not a string it becomes empty, and the
    // note is still kept.
    const QJsonValue transcript = o->value(QStringLiteral("transcript"));
    return {d.title, d.body, transcript.isString() ? transcript.toString() : QString()};
}

VoiceDraft readFixedNames(const QString& reply, const VoiceDraft& given)
{
    const std::optional<QJsonObject> o = extractJSONObject(reply);
    // The note is usable without the correction, so an unreadable reply costs only the fix and
    // raises no error.
    if (!o || !holdsText(*o, "title") || !holdsText(*o, "body"))
        return given;
    const QString body = o->value(QStringLiteral("body")).toString();
    // Runs are compared in order and by their splits. If "555-0199" comes back as "5550199", one
    // run stands against two and the given note is kept.
    if (digitRuns(body) != digitRuns(given.body))
        return given;
    return {o->value(QStringLiteral("title")).toString(), body, given.transcript};
}

// The parameters are taken by value so that the coroutine owns them; references could dangle while
// it is suspended.
QCoro::Task<QStringList> suggestTags(Note note, QStringList existingTags)
{
    const QList<ChatMessage> messages = userMessage(tagsPrompt(note, existingTags));
    // The task is named before it is awaited, so it isn't a temporary living across the
    // suspension. The other requests follow the same pattern.
    QCoro::Task<QString> request = OpenRouter::reply(messages);
    const QString reply = co_await request;
    co_return readTags(reply);
}

QCoro::Task<Draft> tidyCapture(QString text)
{
    const QList<ChatMessage> messages = userMessage(tidyPrompt(text));
    QCoro::Task<QString> request = OpenRouter::reply(messages);
    const QString reply = co_await request;
    co_return readDraft(reply, kTidyUnreadable);
}

QCoro::Task<VoiceDraft> voiceNote(QByteArray recording, QString format)
{
    const QList<QJsonObject> messages{voiceMessage(recording, format)};
    const QString model = Prefs::voiceModel();
    // The voice request uses complete, which takes raw JSON messages, a model of its own and the
    // longer limit of 120 seconds.
    QCoro::Task<QString> request = OpenRouter::complete(messages, model, std::nullopt, kVoiceTimeout);
    const QString reply = co_await request;
    co_return readVoiceDraft(reply);
}

QCoro::Task<VoiceDraft> fixNames(VoiceDraft note, QStringList referenceLines)
{
    if (referenceLines.isEmpty())
        co_return note;
    const QList<ChatMessage> messages = userMessage(namesPrompt(note, referenceLines));
    QCoro::Task<QString> request = OpenRouter::reply(messages);
    const QString reply = co_await request;
    // Only a bad reply falls back to the note. An error of the request itself leaves at the await
    // above and reaches the caller.
    co_return readFixedNames(reply, note);
}

QCoro::Task<QString> rewriteNote(QString text, QString instruction)
{
    const QList<ChatMessage> messages = userMessage(rewritePrompt(text, instruction));
    QCoro::Task<QString> request = OpenRouter::reply(messages);
    const QString reply = co_await request;
    co_return reply.trimmed();
}

} // namespace kestrin::WritingPrompts
