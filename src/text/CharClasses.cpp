// Character classes through ICU's properties, with ASCII decided inline.
#include "text/CharClasses.h"

#include <unicode/uchar.h>

namespace kestrin::text {

// Classifies code points by plain range tests for ASCII and by ICU's Unicode properties above it,
// so ASCII never costs a library lookup. The functions keep no state.
bool isDecimalDigit(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLetter(char32_t c)
{
    if (c < 0x80)
        return isAsciiLetter(c);
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

bool isLetterCategory(char32_t c)
{
    if (c < 0x80)
        return isAsciiLetter(c);
    return (U_MASK(u_charType(UChar32(c))) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    // Wider than isDecimalDigit: "½" and "Ⅷ" count here but not there.
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUpper(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z';
    const UChar32 u = UChar32(c);
    // The mapping test leaves out titlecase "ǅ": it changes under both mappings, so it is neither
    // upper nor lower.
    return u_hasBinaryProperty(u, UCHAR_UPPERCASE) || (u_tolower(u) != u && u_toupper(u) == u);
}

bool isLower(char32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z';
    const UChar32 u = UChar32(c);
    return u_hasBinaryProperty(u, UCHAR_LOWERCASE) || (u_toupper(u) != u && u_tolower(u) == u);
}

bool extendsCharacter(char32_t c)
{
    // No code point below U+0300 extends another, so most Latin text skips the lookup.
    if (c < 0x300)
        return false;
    const int gcb = u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_SPACING_MARK || gcb == U_GCB_ZWJ;
}

} // namespace kestrin::text
