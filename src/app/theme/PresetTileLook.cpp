// A look's preview tile in numbers.
#include "app/theme/PresetTileLook.h"

#include "app/theme/Theme.h"

#include <algorithm>

namespace kestrin {

// Reduces a look to the few fonts, sizes, radii and the label colour its preview needs. of() does
// the choosing and scaling from the preset alone, without the current theme; the font methods then
// turn the stored families and points into fonts.
QFont PresetTileLook::titleFont() const { return Theme::makeFont(displayFamily, titlePoints, QFont::DemiBold); }
QFont PresetTileLook::subtitleFont() const { return Theme::makeFont(bodyFamily, subtitlePoints, QFont::Normal); }
QFont PresetTileLook::buttonFont() const { return Theme::makeFont(bodyFamily, buttonPoints, QFont::Medium); }

PresetTileLook PresetTileLook::of(const Preset& preset, const QSet<QString>& installed)
{
    auto usable = [&installed](const QString& family) {
        return !family.isEmpty() && installed.contains(family) ? family : QString();
    };
    PresetTileLook look;
    look.displayFamily = usable(preset.displayFont);
    look.bodyFamily = usable(preset.bodyFont);
    look.titlePoints = 26 * preset.sizeScale;
    look.subtitlePoints = 11 * preset.sizeScale;
    look.buttonPoints = 10 * preset.sizeScale;
    look.buttonLabel = Theme::textOn(preset.palette.accent);
    const double r = preset.radiusScale;
    // A scale of 0 still leaves a radius of 4, and 2.0 gives 18 instead of 20.
    look.cardRadius = std::clamp(10 * r, 4.0, 18.0);
    // 0.6 gives 8.4; 0 gives square corners.
    look.buttonRadius = r >= 0.7 ? 999.0 : 14 * r;
    look.fieldRadius = std::min(9.0, 6 * r);
    return look;
}

} // namespace kestrin
