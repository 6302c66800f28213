// The built-in look table.
#include "app/theme/Preset.h"

#include <algorithm>

namespace kestrin {

namespace {

// Builds the table of built-in looks once, on first use, and answers lookups in it. One helper
// reads six hex strings into a palette, and a lambda in build() joins that palette with names,
// fonts and scales to make a row. Preset::all() owns the finished list until the program ends;
// system() picks from it by position and find() by id. So the "minimal" row has to stay first, and
// two rows with one id would hide the later one from find().
Palette palette(const char* bg, const char* surface, const char* text, const char* secondary, const char* border,
                const char* accent, bool dark)
{
    return Palette{RGBA::fromHex(QLatin1String(bg)),
                   RGBA::fromHex(QLatin1String(surface)),
                   RGBA::fromHex(QLatin1String(text)),
                   RGBA::fromHex(QLatin1String(secondary)),
                   RGBA::fromHex(QLatin1String(border)),
                   RGBA::fromHex(QLatin1String(accent)),
                   dark};
}

QList<Preset> build()
{
    // The two families and the two scales are neighbours of the same type, so the compiler won't
    // notice if they are swapped in a row: body comes before display, size before radius.
    auto p = [](const char* id, const char* name, const char* blurb, Palette pal, const char* body, const char* display,
                double size, double radius) {
        Preset preset;
        preset.id = QString::fromUtf8(id);
        preset.name = QString::fromUtf8(name);
        preset.blurb = QString::fromUtf8(blurb);
        preset.palette = pal;
        preset.bodyFont = QString::fromUtf8(body);
        preset.displayFont = QString::fromUtf8(display);
        preset.sizeScale = size;
        preset.radiusScale = radius;
        // Derived from the id, not passed in, so renaming the "minimal" row would also clear the
        // flag.
        preset.isSystem = preset.id == QLatin1String("minimal");
        return preset;
    };
    // Row order matters at the front: system() returns whatever stands first.
    return {
        p("minimal", "Minimal", "Neutral, follows system light/dark",
          palette("#ECECEC", "#FFFFFF", "#1D1D1F", "#5F5F64", "#D2D2D7", "#007AFF", false), "", "", 1.0, 1.0),
        p("paper", "Paper", "Warm book pages, serif",
          palette("#EFE3C8", "#F8F1E0", "#2A2318", "#5A4E3A", "#D3C29A", "#2F5D50", false), "Lora", "Playfair Display",
          1.05, 0.6),
        p("midnight", "Midnight", "Deep navy, cool blue",
          palette("#0B1020", "#131A2E", "#E7EAF3", "#9AA3BC", "#26304D", "#7AA2F7", true), "Inter", "Inter", 1.0, 1.25),
        p("terminal", "Terminal", "Green on black, monospace",
          palette("#050A06", "#0B140C", "#A6F3A6", "#62B062", "#1A3A1C", "#39FF6A", true), "JetBrains Mono",
          "JetBrains Mono", 0.93, 0),
        p("nord", "Slate", "Muted arctic greys",
          palette("#2E3440", "#3B4252", "#ECEFF4", "#B0BACB", "#4C566A", "#88C0D0", true), "IBM Plex Sans",
          "IBM Plex Sans", 1.0, 0.8),
        p("forest", "Forest", "Deep green, soft serif headings",
          palette("#1F3D2B", "#294D38", "#EAF4EA", "#B3CDB8", "#3B6A4B", "#8BE0A4", true), "Nunito", "Fraunces", 1.02,
          1.6),
        p("rose", "Rose", "Soft blush, rounded and friendly",
          palette("#FFDCE5", "#FFF1F4", "#3A1E27", "#7A3D53", "#EBA8BB", "#B0164F", false), "DM Sans",
          "DM Serif Display", 1.0, 2.0),
        p("brutalist", "Brutalist", "Loud yellow, hard edges",
          palette("#F2E94E", "#FFFFFF", "#000000", "#3B3B00", "#000000", "#000000", false), "Space Grotesk",
          "Archivo Black", 1.0, 0),
        p("blueprint", "Blueprint", "Drafting blue, mono type",
          palette("#123B8A", "#1A4AA6", "#EAF2FF", "#B4C8F2", "#3F6BC2", "#FFD84D", true), "IBM Plex Mono",
          "IBM Plex Mono", 0.95, 0.3),
        p("largeprint", "Large print", "High contrast, big and clear",
          palette("#FFFFFF", "#F2F2F2", "#000000", "#3D3D3D", "#000000", "#0B57D0", false), "Atkinson Hyperlegible",
          "Atkinson Hyperlegible", 1.18, 1.0),
    };
}

} // namespace

QStringList Preset::fontFamilies() const
{
    QStringList out;
    // A family that serves both roles is added once: "Inter" with "Inter" gives one entry, "Lora"
    // with "Playfair Display" gives two. The "minimal" row has neither and gives an empty list.
    for (const QString& f : {bodyFont, displayFont})
        if (!f.isEmpty() && !out.contains(f))
            out.append(f);
    std::sort(out.begin(), out.end());
    return out;
}

const QList<Preset>& Preset::all()
{
    // Initialised by the first call and kept from then on, so references into the list stay valid.
    static const QList<Preset> presets = build();
    return presets;
}

const Preset& Preset::system() { return all().front(); }

// Scans the table in order and returns a copy of the match. An unknown id, or one in another case
// such as "Paper", gives an empty optional, which the caller must check.
std::optional<Preset> Preset::find(const QString& id)
{
    for (const Preset& p : all())
        if (p.id == id)
            return p;
    return std::nullopt;
}

} // namespace kestrin
