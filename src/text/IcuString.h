// Bridges between QString and ICU strings. Both are UTF-16, so these copy code
// units (or alias them) without any UTF-8 round trip.
#pragma once

#include <QString>

#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace kestrin::text {

// A copy of `s` as an ICU string.
inline icu::UnicodeString toICU(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.constData()), int32_t(s.size()));
}

// A read-only ICU view of `s`; valid while `s` lives unchanged. constData, not
// utf16: utf16 copies a literal's data in place, a race when threads share it.
inline icu::UnicodeString aliasICU(const QString& s)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.constData()), int32_t(s.size()));
}

// A read-only ICU view of s[start, end), under the same terms.
inline icu::UnicodeString aliasICU(const QString& s, qsizetype start, qsizetype end)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(s.constData() + start), int32_t(end - start));
}

inline QString fromICU(const icu::UnicodeString& u)
{
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

} // namespace kestrin::text
