// How a look's preview tile draws the look in miniature: its three fonts,
// sized by the look's own size scale (the application's text size has no
// part in it), the colour of its mini button's label, and its three corner
// radii. A family the look names is used only when it is installed.
#pragma once

#include "app/theme/Preset.h"

#include <QColor>
#include <QFont>
#include <QSet>
#include <QString>

namespace kestrin {

struct PresetTileLook {
    QString displayFamily;      // empty: the system font
    QString bodyFamily;         // empty: the system font
    double titlePoints = 26;    // "Aa", semibold
    double subtitlePoints = 11; // "Ask your notes anything", regular
    double buttonPoints = 10;   // "Search", medium
    QColor buttonLabel;         // white or black on the accent
    double cardRadius = 10;     // 10 × radiusScale within 4 … 18
    double buttonRadius = 999;  // a capsule from radiusScale 0.7, else 14 × radiusScale
    double fieldRadius = 6;     // min(9, 6 × radiusScale)

    QFont titleFont() const;
    QFont subtitleFont() const;
    QFont buttonFont() const;

    static PresetTileLook of(const Preset& preset, const QSet<QString>& installed);
};

} // namespace kestrin
