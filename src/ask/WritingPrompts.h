// The one-shot requests that let the model write for the user: tags for a
// note, a tidy note from rough text, a note from a voice memo, names fixed in
// a dictated note, and a note rewritten by an instruction. Each builds one
// fixed prompt, sends it as a single user message (no system message, no
// temperature) and reads a small reply shape back. The model client swaps
// secrets for placeholders on the way out and restores them in the reply.
//
// Pure request and reply: nothing is stored or logged. Errors of the request
// pass through unchanged; a reply that can't be read throws DecodeError with the
// message of its function.
#pragma once

#include "notes/Note.h"
#include "models/ChatMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kestrin::WritingPrompts {

using namespace std::chrono_literals;

// Known tags named in a tag request, and characters of the body sent.
inline constexpr int kTagsNamed = 60;
inline constexpr int kTagBodyChars = 3000;
inline constexpr std::chrono::milliseconds kVoiceTimeout = 120s;

// The fixed prompt texts, exactly as sent.
extern const char kTagsFirst[];
extern const char kTagsSecond[];
extern const char kTidyPrompt[];
extern const char kVoicePrompt[];
extern const char kNameFixPrompt[];
extern const char kRewritePrompt[];

struct Draft {
    QString title;
    QString body;
    friend bool operator==(const Draft&, const Draft&) = default;
};

struct VoiceDraft {
    QString title;
    QString body;
    QString transcript;
    friend bool operator==(const VoiceDraft&, const VoiceDraft&) = default;
};

// --- prompts and reply readers (pure) ----------------------------------------

QString tagsPrompt(const Note& note, const QStringList& existingTags);
QString tidyPrompt(const QString& text);
// Empty text when there is nothing to fix (no reference lines).
QString namesPrompt(const VoiceDraft& note, const QStringList& referenceLines);
QString rewritePrompt(const QString& text, const QString& instruction);
// The voice request's one message: the prompt and the recording as Base64.
QJsonObject voiceMessage(const QByteArray& recording, const QString& format);

// The object from the first "{" to the last "}", when it parses as one.
std::optional<QJsonObject> extractJSONObject(const QString& text);
// Every maximal run of decimal digits, in order.
QStringList digitRuns(const QString& text);

// The array of strings from the first "[" to the last "]"; throws DecodeError
// "Couldn't parse tag suggestions" otherwise.
QStringList readTags(const QString& reply);
// Title and body, trimmed; throws DecodeError with `failure` when either is missing.
Draft readDraft(const QString& reply, const QString& failure);
VoiceDraft readVoiceDraft(const QString& reply);
// The model's corrected note when it kept every digit run of the body, else `given`.
VoiceDraft readFixedNames(const QString& reply, const VoiceDraft& given);

// --- the requests -------------------------------------------------------------

QCoro::Task<QStringList> suggestTags(Note note, QStringList existingTags);
QCoro::Task<Draft> tidyCapture(QString text);
QCoro::Task<VoiceDraft> voiceNote(QByteArray recording, QString format);
QCoro::Task<VoiceDraft> fixNames(VoiceDraft note, QStringList referenceLines);
QCoro::Task<QString> rewriteNote(QString text, QString instruction);

} // namespace kestrin::WritingPrompts
