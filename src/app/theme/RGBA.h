// One opaque sRGB colour of a look, with the arithmetic the theme needs.
#pragma once

#include <QColor>
#include <QString>

namespace kestrin {

struct RGBA {
    double r = 0;
    double g = 0;
    double b = 0;

    // Reads "#RRGGBB": "#" and spaces are trimmed from both ends, the rest is a
    // hexadecimal number of up to 64 bits whose low 24 bits are the colour.
    // Anything unreadable gives black.
    static RGBA fromHex(const QString& text);

    // WCAG 2 relative luminance, 0 (black) to 1 (white).
    double luminance() const;

    QColor toColor(double opacity = 1.0) const
    {
        return QColor::fromRgbF(float(r), float(g), float(b), float(opacity));
    }

    bool operator==(const RGBA&) const = default;
};

} // namespace kestrin
