// The HTML5 table (HtmlEntities.inc, written by scripts/html-entities) is
// sorted by name, so a lookup is a binary search over static data.
#include "text/HtmlEntities.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kestrin::text {

namespace {

// A `second` of zero means the name stands for one code point; namedEntity appends it only when it
// is set.
struct Named {
    const char* name;
    char32_t first, second;
};

// The rows must be in strcmp order, where capitals come before small letters; a row out of place
// can be missed by the binary search.
constexpr Named kNamed[] = {
#include "HtmlEntities.inc"
};

// The longest name in the table ("CounterClockwiseContourIntegral").
constexpr qsizetype kLongestName = 31;

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

QString fromCodePoint(char32_t c) { return QString::fromUcs4(&c, 1); }

} // namespace

QString namedEntity(QStringView name)
{
    if (name.isEmpty() || name.size() > kLongestName)
        return {};
    // The length check above leaves room for 31 characters and the terminator that strcmp needs.
    char key[kLongestName + 1];
    for (qsizetype i = 0; i < name.size(); ++i) {
        // This has to come before the narrowing to char, which would turn U+0161 into "a" and
        // match a wrong name.
        if (!isAsciiAlnum(name[i]))
            return {};
        key[i] = char(name[i].unicode());
    }
    key[name.size()] = '\0';
    const auto* end = std::end(kNamed);
    const auto* it = std::lower_bound(std::begin(kNamed), end, key,
                                      [](const Named& n, const char* k) { return std::strcmp(n.name, k) < 0; });
    if (it == end || std::strcmp(it->name, key) != 0)
        return {};
    QString out = fromCodePoint(it->first);
    if (it->second)
        out += fromCodePoint(it->second);
    return out;
}

Entity entityAt(QStringView s, qsizetype at)
{
    if (at >= s.size() || s[at] != QLatin1Char('&'))
        return {};
    qsizetype i = at + 1;
    if (i < s.size() && s[i] == QLatin1Char('#')) {
        ++i;
        const bool hex = i < s.size() && (s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'));
        if (hex)
            ++i;
        const qsizetype digitsAt = i;
        char32_t value = 0;
        // The cap keeps `value` from overflowing: at most 9999999 or 0xFFFFFF. A further digit
        // stays unread, so the test for ";" below fails on it.
        while (i < s.size() && i - digitsAt < (hex ? 6 : 7)) {
            const char16_t u = s[i].unicode();
            int d = -1;
            if (u >= '0' && u <= '9')
                d = u - '0';
            else if (hex && u >= 'a' && u <= 'f')
                d = u - 'a' + 10;
            else if (hex && u >= 'A' && u <= 'F')
                d = u - 'A' + 10;
            if (d < 0)
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
            ++i;
        }
        if (i == digitsAt || i >= s.size() || s[i] != QLatin1Char(';'))
            return {};
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        // `i` is at the ";", so the length counts both ends: "&#65;" at 0 stops with i = 4 and
        // takes 5 units.
        return {fromCodePoint(value), i + 1 - at};
    }
    const qsizetype nameAt = i;
    // Reads at most one character past the longest name, which bounds the work for each "&";
    // namedEntity then turns down a name of 32.
    while (i < s.size() && i - nameAt <= kLongestName && isAsciiAlnum(s[i]))
        ++i;
    if (i == nameAt || i >= s.size() || s[i] != QLatin1Char(';'))
        return {};
    QString text = namedEntity(s.mid(nameAt, i - nameAt));
    if (text.isEmpty())
        return {};
    return {std::move(text), i + 1 - at};
}

QString decodeEntities(QStringView s, EntityOptions options)
{
    qsizetype amp = s.indexOf(QLatin1Char('&'));
    if (amp < 0)
        return s.toString();
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    // Text that is no reference stays pending, since `from` moves only past a decoded one. Output
    // isn't read again: "&amp;lt;" becomes "&lt;", not "<".
    for (; amp >= 0; amp = s.indexOf(QLatin1Char('&'), amp + 1)) {
        if (amp < from)
            continue;
        const Entity e = entityAt(s, amp);
        if (e.length == 0)
            continue;
        out += s.mid(from, amp - from);
        // Comparing the decoded text catches "&#160;" and "&#xA0;" too; a U+00A0 typed directly in
        // `s` is copied unchanged.
        out += options.nbspAsSpace && e.text == QChar(0xA0) ? QStringLiteral(" ") : e.text;
        from = amp + e.length;
    }
    out += s.mid(from);
    return out;
}

} // namespace kestrin::text
