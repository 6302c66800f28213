// The built-in looks the user can pick: a palette, optional Google Fonts
// families, a size scale and a corner-radius scale. The first, "minimal", stands
// for the system look.
#pragma once

#include "app/theme/Palette.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

struct Preset {
    QString id;
    QString name;
    QString blurb;
    Palette palette;
    QString bodyFont;    // empty: none
    QString displayFont; // empty: headings use the body family
    double sizeScale = 1.0;
    double radiusScale = 1.0;
    bool isSystem = false;

    // The body and display families, each once, sorted; empty for a look without families.
    QStringList fontFamilies() const;

    // The ten built-in looks, the system look first.
    static const QList<Preset>& all();
    static const Preset& system();
    // Exact, case-sensitive match on `id`.
    static std::optional<Preset> find(const QString& id);

    bool operator==(const Preset&) const = default;
};

} // namespace kestrin
