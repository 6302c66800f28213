// CLD2 behind the language recognizer. ExtDetectLanguageSummary is used rather
// than DetectLanguage, which answers English for text it cannot place.
#include "text/LanguageRecognizer.h"

// CLD2's headers use FILE without including its header.
#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <dlfcn.h>

namespace kestrin::LanguageRecognizer {

namespace {

// CLD2 is loaded the first time a language is asked for: most commands never
// ask, and mapping and relocating its tables cost every start that linked
// it a few dozen page faults. Its two entry points are found by the names
// its C++ declarations give them, in the ABI of the library's soname.
struct Cld2 {
    using Detect = CLD2::Language (*)(const char* buffer, int length, bool plainText, const CLD2::CLDHints* hints,
                                      int flags, CLD2::Language* language3, int* percent3, double* score3,
                                      CLD2::ResultChunkVector* chunks, int* textBytes, bool* reliable);
    using Code = const char* (*)(CLD2::Language language);
    Detect detect = nullptr;
    Code code = nullptr;
};

const Cld2& cld2()
{
    static const Cld2 library = [] {
        Cld2 l;
        if (void* handle = ::dlopen("libcld2.so.0", RTLD_NOW | RTLD_LOCAL)) {
            l.detect = reinterpret_cast<Cld2::Detect>(::dlsym(
                handle, "_ZN4CLD224ExtDetectLanguageSummaryEPKcibPKNS_8CLDHintsEiPNS_8LanguageEPiPdPSt6vectorINS_"
                        "11ResultChunkESaISA_EES7_Pb"));
            l.code = reinterpret_cast<Cld2::Code>(::dlsym(handle, "_ZN4CLD212LanguageCodeENS_8LanguageE"));
        }
        if (!l.detect || !l.code)
            qWarning("languages can't be recognised: CLD2 (libcld2.so.0) couldn't be loaded: %s", ::dlerror());
        return l;
    }();
    return library;
}

} // namespace

std::optional<QString> dominantLanguage(const QString& text, bool* reliable)
{
    if (reliable)
        *reliable = false;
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
    bool sure = false;
    // Best effort: like the platform's recognizer, a short phrase still gets
    // its likeliest language instead of none.
    const Cld2& library = cld2();
    if (!library.detect)
        return std::nullopt;
    const CLD2::Language lang =
        library.detect(utf8.constData(), int(utf8.size()), true, &hints, CLD2::kCLDFlagBestEffort, top3, percent3,
                       scores3, nullptr, &textBytes, &sure);
    if (lang == CLD2::UNKNOWN_LANGUAGE || lang == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = library.code(lang);
    if (!code || !*code)
        return std::nullopt;
    if (reliable)
        *reliable = sure;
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
