// Hex colour reading and relative luminance.
#include "app/theme/RGBA.h"

#include <cmath>
#include <cstdint>

namespace kestrin {

// Reads colours from hex text and measures their brightness for the contrast rules. fromHex()
// narrows the text to its digits, gathers them into one number and cuts the channels out of its
// low bits; a failure at any point leaves the number at zero, which is black.
RGBA RGBA::fromHex(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto trimmed = [](QChar c) { return c == QLatin1Char('#') || c == QLatin1Char(' '); };
    while (start < end && trimmed(text[start]))
        ++start;
    while (end > start && trimmed(text[end - 1]))
        --end;
    const QStringView rest = QStringView(text).mid(start, end - start);

    std::uint64_t value = 0;
    bool ok = !rest.isEmpty();
    qsizetype i = 0;
    if (ok && rest[0] == QLatin1Char('+'))
        i = 1;
    // Catches a lone "+", which has no digits after it.
    if (i >= rest.size())
        ok = false;
    for (; ok && i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else {
            ok = false;
            break;
        }
        if (value > (UINT64_MAX >> 4)) { // one more digit would not fit in 64 bits
            ok = false;
            break;
        }
        value = (value << 4) | std::uint64_t(digit);
    }
    if (!ok)
        value = 0;
    // Short forms are not expanded: "#FFF" is 0x000FFF, so red is 0, green 15/255 and blue 1.
    return RGBA{double((value >> 16) & 0xFF) / 255.0, double((value >> 8) & 0xFF) / 255.0,
                double(value & 0xFF) / 255.0};
}

double RGBA::luminance() const
{
    // Undoes the sRGB curve, since the weights below apply to linear light.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

} // namespace kestrin
