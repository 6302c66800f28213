// The dominant language of a text, through CLD2, in place of the platform's
// language recognizer. Codes are language identifiers such as "en", "fr",
// "he" or "zh-Hans".
#pragma once

#include <QString>

#include <optional>

namespace kestrin::LanguageRecognizer {

// The language most of `text` is written in, or nothing when none is
// recognised (empty text, digits and symbols only, unknown languages). With
// `reliable`, whether the recogniser is sure of it: a short phrase gets its
// likeliest language, often a guess.
std::optional<QString> dominantLanguage(const QString& text, bool* reliable = nullptr);

} // namespace kestrin::LanguageRecognizer
