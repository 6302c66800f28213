// The two model choices in the settings store: `model` (the chat model of the
// Ask conversation, the planner, capture and the writing prompts) and
// `voiceModel` (dictation). Read afresh on every call.
#pragma once

#include <QString>

namespace kestrin {
class Settings;
}

namespace kestrin::Prefs {

inline constexpr const char* defaultModel = "google/gemini-3.8-flash";

QString model();
QString voiceModel();

// The stored text for `key` as it is (not trimmed), or the default model id
// when it is missing, empty or not text.
QString string(const QString& key);
QString string(const Settings& store, const QString& key);

} // namespace kestrin::Prefs
