// CLD2 behind the language recognizer. ExtDetectLanguageSummary is used rather
// than DetectLanguage, which answers English for text it cannot place.
#include "text/LanguageRecognizer.h"

// CLD2's headers use FILE without including its header.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <QByteArray>

namespace kestrin::LanguageRecognizer {

std::optional<QString> dominantLanguage(const QString& text)
{
    // QString's UTF-8 is always well formed (lone surrogates become U+FFFD),
    // which is what this entry point requires.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;

    CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language top3[3];
    int percent3[3];
    double scores3[3];
    int textBytes = 0;
    bool reliable = false;
    // Best effort: like the platform's recognizer, a short phrase still gets
    // its likeliest language instead of none.
    const CLD2::Language lang = CLD2::ExtDetectLanguageSummary(
        utf8.constData(), int(utf8.size()), true, &hints, CLD2::kCLDFlagBestEffort, top3, percent3, scores3,
        nullptr, &textBytes, &reliable);
    if (lang == CLD2::UNKNOWN_LANGUAGE || lang == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(lang);
    if (!code || !*code)
        return std::nullopt;
    // CLD2 keeps a few retired codes; answer the identifiers in use today.
    const QString c = QString::fromLatin1(code);
    if (c == u"iw")
        return QStringLiteral("he");
    if (c == u"jw")
        return QStringLiteral("jv");
    if (c == u"no")
        return QStringLiteral("nb");
    if (c == u"zh")
        return QStringLiteral("zh-Hans");
    return c;
}

} // namespace kestrin::LanguageRecognizer
