// Classes of single characters (code points) for scanners that walk text by
// hand instead of through an expression: ASCII is decided inline, the rest by
// ICU's properties, as the expressions decide them. White space has its own
// header (Whitespace.h).
#pragma once

#include <QStringView>

namespace kestrin::text {

// The code point at `i` of `s` and its length in UTF-16 units; a lone
// surrogate is a code point of its own, as the expressions take it.
inline char32_t codePointAt(QStringView s, qsizetype i, qsizetype* len)
{
    const char16_t u = s[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        *len = 2;
        return QChar::surrogateToUcs4(u, s[i + 1].unicode());
    }
    *len = 1;
    return u;
}

inline bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// [A-Za-z0-9_]: what "\b" and "\w" take for a word character in ASCII.
inline bool isAsciiWordCharacter(char32_t c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// [A-Za-z0-9_-]: the URL-safe base64 alphabet, of which most API tokens
// are made.
inline bool isBase64UrlCharacter(char32_t c) { return isAsciiWordCharacter(c) || c == '-'; }

// [A-Za-z0-9+/]: the standard base64 alphabet, padding aside.
inline bool isBase64Character(char32_t c) { return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '/'; }

// [A-Za-z0-9+.-]: what a URL's scheme is made of after its first letter.
inline bool isUrlSchemeCharacter(char32_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

// ICU's \d: a decimal digit of any script.
bool isDecimalDigit(char32_t c);
// Alphabetic.
bool isLetter(char32_t c);
// Of the general category Letter (ICU's \p{L}): no marks, no letter-like
// numerals, unlike Alphabetic.
bool isLetterCategory(char32_t c);
// Of any numeric type (digits, fractions, numerals).
bool isNumber(char32_t c);
// Upper (or lower) case: the property, or a letter that changes under the
// other case's mapping and not under its own.
bool isUpper(char32_t c);
bool isLower(char32_t c);
// A code point that belongs to the character before it (a combining mark, a
// joiner): its properties are not the character's.
bool extendsCharacter(char32_t c);

} // namespace kestrin::text
