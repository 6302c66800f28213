// The theme's font and colour rules.
#include "app/theme/Theme.h"

#include "app/theme/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kestrin::Theme {

namespace {

// Holds the current look and text settings, and derives from them the fonts, sizes, radii and
// colours that the interface draws with. Callers set the state first; the functions read it afresh
// on each call, so a change shows at the next call, but nobody is told of it from here. Most
// colour functions take the preset's palette if there is one and a fixed or desktop colour
// otherwise. Text colours then go through readableOnSurfaces(), which shifts them until they have
// enough contrast on the look's own backgrounds.
struct State {
    // Empty means the system look.
    std::optional<Preset> current;
    double textScale = kDefaultTextScale;
    // Exponent for the spread of text sizes in fontPoints(): 1 keeps the ramp's proportions, 0
    // makes all steps equal.
    double variety = 1.0;
    // Empty lets the desktop's palette decide.
    std::optional<bool> forcedDark;
};

State& state()
{
    static State s;
    return s;
}

QColor hex(const char* h, double opacity = 1.0) { return RGBA::fromHex(QLatin1String(h)).toColor(opacity); }

QColor gray(bool white, double opacity)
{
    return white ? QColor::fromRgbF(1, 1, 1, float(opacity)) : QColor::fromRgbF(0, 0, 0, float(opacity));
}

// Null in the system look. The pointer leads into the shared state, so don't keep it across
// setCurrent().
const Palette* palette()
{
    const auto& p = state().current;
    return p ? &p->palette : nullptr;
}

} // namespace

const std::optional<Preset>& current() { return state().current; }
void setCurrent(const std::optional<Preset>& preset) { state().current = preset; }
double textScale() { return state().textScale; }
void setTextScale(double v) { state().textScale = v; }
double variety() { return state().variety; }
void setVariety(double v) { state().variety = v; }
// Goes by the absence of a preset; the preset's own isSystem flag is not consulted.
bool isSystemLook() { return !state().current.has_value(); }

void setForcedDark(std::optional<bool> dark) { state().forcedDark = dark; }

bool systemDark()
{
    if (state().forcedDark)
        return *state().forcedDark;
    // Without a GUI application there is no palette to ask, and light is the answer.
    if (!qGuiApp)
        return false;
    // The platform theme's window colour tells a dark desktop from a light one.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool isDark()
{
    // A preset brings its own darkness, so neither the desktop nor the forced value affects it.
    if (const Palette* p = palette())
        return p->isDark;
    return systemDark();
}

double snapToRamp(double size)
{
    double best = kTypeRamp.front();
    double bestDistance = std::abs(size - best);
    for (double step : kTypeRamp) {
        const double d = std::abs(size - step);
        if (d < bestDistance) { // strict: a tie keeps the smaller step
            best = step;
            bestDistance = d;
        }
    }
    return best;
}

double fontPoints(double size, double scale, double var, double sizeScale)
{
    const double step = snapToRamp(size);
    // Sizes spread around 13, which stays fixed whatever the variety. With both scales at 1 and a
    // variety of 0.5, a step of 26 becomes 13 × √2, about 18.4.
    const double points = scale * 13.0 * std::pow(step / 13.0, var) * sizeScale;
    // The floor comes after the scaling, so small steps may end up equal at the minimum.
    return std::max(kMinimumPoints, points);
}

double fontPoints(double size)
{
    const auto& p = state().current;
    return fontPoints(size, state().textScale, state().variety, p ? p->sizeScale : 1.0);
}

double spacePixels(double step, double scale, double sizeScale)
{
    // Dividing by the default scale leaves the step unchanged at default settings. A step of 8 at
    // a size scale of 1.18 is 9.44 and rounds to 9; the floor of 1 keeps a small gap from rounding
    // away.
    return std::max(1.0, std::round(step * scale / kDefaultTextScale * sizeScale));
}

double spacePixels(double step)
{
    const auto& p = state().current;
    return spacePixels(step, state().textScale, p ? p->sizeScale : 1.0);
}

QString bodyFamily(const std::optional<Preset>& preset, const QSet<QString>& installed)
{
    if (preset && !preset->bodyFont.isEmpty() && installed.contains(preset->bodyFont))
        return preset->bodyFont;
    // Empty tells makeFont() to use the system font.
    return {};
}

QString displayFamily(const std::optional<Preset>& preset, const QSet<QString>& installed)
{
    if (!preset)
        return {};
    // The fallback to the body family depends on the name being empty, not on what is installed: a
    // named but missing display family gives the system font.
    const QString family = preset->displayFont.isEmpty() ? preset->bodyFont : preset->displayFont;
    return !family.isEmpty() && installed.contains(family) ? family : QString();
}

QFont makeFont(const QString& family, double points, QFont::Weight weight)
{
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    if (!family.isEmpty())
        f.setFamilies({family});
    // Qt sizes fonts in typographic points; convert so the text is `points` logical pixels tall.
    double dpi = 96.0;
    if (qGuiApp && QGuiApplication::primaryScreen())
        dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // At 96 dpi, 13 logical pixels become 9.75 points; at 72 dpi the number stays 13.
    f.setPointSizeF(points * 72.0 / dpi);
    f.setWeight(weight);
    return f;
}

QFont font(double size, QFont::Weight weight)
{
    return makeFont(bodyFamily(current(), Fonts::installed()), fontPoints(size), weight);
}

QFont displayFont(double size, QFont::Weight weight)
{
    return makeFont(displayFamily(current(), Fonts::installed()), fontPoints(size), weight);
}

double contrastRatio(const RGBA& a, const RGBA& b)
{
    const double la = a.luminance();
    const double lb = b.luminance();
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Black against
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textOn(const RGBA& fill)
{
    const RGBA white{1, 1, 1};
    const RGBA black{0, 0, 0};
    // Equal contrast gives white.
    return contrastRatio(black, fill) > contrastRatio(white, fill) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor labelColor(bool dark) { return gray(dark, 0.85); }
// Dark enough in the light look to read at 4.5:1 on the window and on cards.
QColor secondaryLabelColor(bool dark) { return gray(dark, dark ? 0.55 : 0.58); }
QColor tertiaryLabelColor(bool dark) { return gray(dark, dark ? 0.25 : 0.26); }
QColor separatorColor(bool dark) { return gray(dark, 0.1); }

QColor systemAccent(bool dark)
{
    if (qGuiApp)
        return QGuiApplication::palette().color(QPalette::Highlight);
    return dark ? hex("#0A84FF") : hex("#007AFF");
}

QColor background(bool dark)
{
    if (const Palette* p = palette())
        return p->background.toColor();
    return dark ? hex("#1C1C1E") : hex("#F2F2F7");
}

QColor paneBackground(bool dark)
{
    if (const Palette* p = palette())
        return p->background.toColor();
    return dark ? hex("#232325") : hex("#EBEBF0");
}

QColor surface(bool dark)
{
    if (const Palette* p = palette())
        return p->surface.toColor();
    return dark ? hex("#2C2C2E") : QColor(Qt::white);
}

QColor cardFill(bool dark)
{
    // Translucent in a preset but opaque in the system look, so code that measures contrast on it
    // has to flatten it over the window first.
    if (const Palette* p = palette())
        return p->text.toColor(0.045);
    return dark ? hex("#2C2C2E") : QColor(Qt::white);
}

QColor hoverFill(bool dark)
{
    if (const Palette* p = palette())
        return p->text.toColor(0.08);
    return dark ? hex("#3A3A3C") : hex("#F5F5F7");
}

namespace {

// Flattens `c` over `on`, whose own alpha is ignored; `on` should thus be opaque already. With an
// opaque `c` this is a plain conversion from QColor to RGBA.
RGBA opaque(const QColor& c, const QColor& on)
{
    const double a = c.alphaF();
    return {c.redF() * a + on.redF() * (1 - a), c.greenF() * a + on.greenF() * (1 - a),
            c.blueF() * a + on.blueF() * (1 - a)};
}

} // namespace

QColor tertiaryText(bool dark)
{
    const Palette* p = palette();
    const QColor faint =
        readableOnSurfaces(p ? p->textSecondary.toColor(0.7) : tertiaryLabelColor(dark), dark, kTextContrast);
    // Moved towards the text colour in steps, it may land just past the secondary
    // colour; faint text never reads stronger than that.
    const QColor secondary = textSecondary(dark);
    // Both colours may be translucent, so they are compared as they look on the window, not by
    // their raw channels.
    const QColor window = opaque(background(dark), Qt::black).toColor();
    const RGBA under = opaque(window, Qt::black);
    return contrastRatio(opaque(faint, window), under) > contrastRatio(opaque(secondary, window), under) ? secondary
                                                                                                         : faint;
}

QColor accent(bool dark)
{
    // An accent below 2:1 on the window would hardly show, so the secondary text colour takes its
    // place. primaryFill() doesn't do this and keeps the raw accent.
    if (const Palette* p = palette())
        return contrastRatio(p->accent, p->background) >= 2.0 ? p->accent.toColor() : p->textSecondary.toColor();
    return systemAccent(dark);
}

// Walks in a straight line from `colour` to `towards` and returns the first mix that reaches
// `ratio`, so the colour changes no more than the step size requires. Both ends are flattened
// first, which makes the result opaque.
QColor readableOn(const QColor& colour, const QColor& towards, const QColor& background, double ratio)
{
    const RGBA from = opaque(colour, background);
    const RGBA to = opaque(towards, background);
    const RGBA bg = opaque(background, Qt::black);
    constexpr int kSteps = 40;
    // Both ends are included: 41 mixes, 0.025 apart, the first being the colour unchanged.
    for (int i = 0; i <= kSteps; ++i) {
        const double t = double(i) / kSteps;
        const RGBA mixed{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
        if (contrastRatio(mixed, bg) >= ratio)
            return mixed.toColor();
    }
    // Even the end colour fell short; it is returned all the same, so the ratio is not guaranteed.
    return to.toColor();
}

QColor link(bool dark)
{
    QColor base;
    // A preset accent below 3:1 on the window is dropped for the text colour before any mixing
    // starts.
    if (const Palette* p = palette())
        base = contrastRatio(p->accent, p->background) >= 3.0 ? p->accent.toColor() : p->text.toColor();
    else
        base = dark ? hex("#419CFF") : hex("#0068DA");
    return readableOnSurfaces(base, dark, kLinkContrast);
}

QColor readableOnSurfaces(const QColor& colour, const QColor& towards, bool dark, double ratio)
{
    // The window is flattened first because the other surfaces are laid over it.
    const QColor window = opaque(background(dark), Qt::black).toColor();
    const QColor surfaces[] = {window, opaque(paneBackground(dark), window).toColor(),
                               opaque(surface(dark), window).toColor(), opaque(cardFill(dark), window).toColor(),
                               opaque(hoverFill(dark), window).toColor()};
    // Blended with its opacity, so that a faint colour stays as see-through as
    // the look's other faint ones and keeps its place below them.
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = float(i) / kSteps;
        const QColor mixed = QColor::fromRgbF(colour.redF() + (towards.redF() - colour.redF()) * t,
                                              colour.greenF() + (towards.greenF() - colour.greenF()) * t,
                                              colour.blueF() + (towards.blueF() - colour.blueF()) * t,
                                              colour.alphaF() + (towards.alphaF() - colour.alphaF()) * t);
        bool reads = true;
        // The mix must pass on all five surfaces. Being translucent it blends differently with
        // each, so it is flattened over the surface it is tested on.
        for (const QColor& s : surfaces)
            reads = reads && contrastRatio(opaque(mixed, s), opaque(s, Qt::black)) >= ratio;
        if (reads)
            return mixed;
    }
    // No mix passed on all the surfaces; the target is returned without meeting the ratio.
    return towards;
}

QColor readableOnSurfaces(const QColor& colour, bool dark, double ratio)
{
    // Past the text colour if even that falls short (a preset's own pale text).
    const bool darkLook = opaque(background(dark), Qt::black).luminance() < 0.18;
    const QColor towards =
        readableOnSurfaces(text(dark), darkLook ? QColor(Qt::white) : QColor(Qt::black), dark, ratio);
    return readableOnSurfaces(colour, towards, dark, ratio);
}

// Starts from accent(), so a weak preset accent has already been replaced by the secondary text
// colour.
QColor accentText(bool dark) { return readableOnSurfaces(accent(dark), dark, kTextContrast); }

QColor alertText(bool dark) { return readableOnSurfaces(dark ? hex("#FF453A") : hex("#FF3B30"), dark, kTextContrast); }

QColor warningText(bool dark)
{
    return readableOnSurfaces(dark ? hex("#FF9F0A") : hex("#FF9500"), dark, kTextContrast);
}

QColor successText(bool dark)
{
    return readableOnSurfaces(dark ? hex("#32D74B") : hex("#248A3D"), dark, kTextContrast);
}

namespace {

struct Callout {
    const char* family;
    const char* hue;
    const char* kinds; // the family's other names
};
// The hues vault notes are drawn in: blue notes, teal tips, green successes,
// orange questions and warnings, red failures, purple examples, grey quotes.
const Callout kCallouts[] = {
    {"note", "#086DDD", ""},
    {"abstract", "#00BFBC", "summary tldr"},
    {"info", "#086DDD", ""},
    {"todo", "#086DDD", ""},
    {"tip", "#00BFBC", "hint important"},
    {"success", "#08B94E", "check done"},
    {"question", "#EC7500", "help faq"},
    {"warning", "#EC7500", "caution attention"},
    {"failure", "#E93147", "fail missing"},
    {"danger", "#E93147", "error"},
    {"bug", "#E93147", ""},
    {"example", "#7852EE", ""},
    {"quote", "#9E9E9E", "cite"},
};

const Callout& calloutOf(const QString& family)
{
    for (const Callout& c : kCallouts)
        if (family == QLatin1String(c.family))
            return c;
    // An unknown family takes the first row, which therefore has to stay "note" to agree with
    // calloutFamily().
    return kCallouts[0];
}

} // namespace

QString calloutFamily(const QString& kind)
{
    const QString k = kind.trimmed().toLower();
    // Other names match as whole words: " TLDR " is trimmed and lowered to "tldr" and gives
    // "abstract", while "tl" matches nothing and ends as "note".
    for (const Callout& c : kCallouts)
        if (k == QLatin1String(c.family) || QString::fromLatin1(c.kinds).split(u' ', Qt::SkipEmptyParts).contains(k))
            return QString::fromLatin1(c.family);
    return QStringLiteral("note");
}

const QStringList& calloutFamilies()
{
    // Built on the first call, in table order.
    static const QStringList all = [] {
        QStringList out;
        for (const Callout& c : kCallouts)
            out.append(QString::fromLatin1(c.family));
        return out;
    }();
    return all;
}

QColor calloutFill(const QString& family, bool dark)
{
    const QColor pane = opaque(paneBackground(dark), opaque(background(dark), Qt::black).toColor()).toColor();
    // The hue is a thin tint over the pane, flattened to an opaque colour so that calloutTitle()
    // can measure against it. For "note" in the light system look, red becomes 8 × 0.1 + 235 ×
    // 0.9, about 212.
    return opaque(hex(calloutOf(family).hue, dark ? 0.16 : 0.1), pane).toColor();
}

QColor calloutTitle(const QString& family, bool dark)
{
    const QColor fill = calloutFill(family, dark);
    // Taken from the fill itself, since a preset's pane may not match the `dark` argument.
    const bool darkFill = fill.lightnessF() < 0.5;
    const QColor towards =
        readableOn(text(dark), darkFill ? QColor(Qt::white) : QColor(Qt::black), fill, kTextContrast);
    // Starts from the full hue and moves towards a text colour already made readable on this fill,
    // so the title keeps as much of its hue as the contrast allows.
    return readableOn(hex(calloutOf(family).hue), towards, fill, kTextContrast);
}

// Returns the colour unadjusted, and must: readableOnSurfaces() calls this function for its
// target, so adjusting the colour through it here would recurse without end.
QColor text(bool dark)
{
    if (const Palette* p = palette())
        return p->text.toColor();
    return labelColor(dark);
}

QColor textSecondary(bool dark)
{
    const Palette* p = palette();
    return readableOnSurfaces(p ? p->textSecondary.toColor() : secondaryLabelColor(dark), dark, kTextContrast);
}

QColor separator(bool dark)
{
    if (const Palette* p = palette())
        return p->border.toColor();
    return separatorColor(dark);
}

double cardRadius(double radius)
{
    const auto& p = current();
    // The cap holds without a preset too. A radius of 12 at a scale of 2.0 would be 24 and becomes
    // 20.
    return std::min(20.0, p ? radius * p->radiusScale : radius);
}

double capsuleRadius()
{
    const auto& p = current();
    // 999 is more than half the height of ordinary controls, which makes their ends round. Below
    // 0.7 the radius follows the scale: 0.6 gives 8.4, and 0 stops at 2.
    if (!p || p->radiusScale >= 0.7)
        return 999;
    return std::max(2.0, 14.0 * p->radiusScale);
}

double iconButtonRadius()
{
    const auto& p = current();
    return p ? std::min(20.0, 7.0 * p->radiusScale) : 7.0;
}

double primaryButtonRadius()
{
    const auto& p = current();
    // The system look gets a full capsule; a preset scales from 9, so 0.6 gives 5.4 and 0 gives
    // square corners.
    return p ? std::min(20.0, 9.0 * p->radiusScale) : 999.0;
}

QColor primaryFill(bool dark)
{
    const auto& p = current();
    if (p)
        return p->palette.accent.toColor();
    // The label is white: a pale desktop accent is darkened until it reads.
    return readableOn(systemAccent(dark), Qt::black, Qt::white, kTextContrast);
}

QColor primaryLabel()
{
    const auto& p = current();
    // Measured on the same raw accent that primaryFill() returns; if one of the two changes its
    // source, the other has to follow.
    return p ? textOn(p->palette.accent) : QColor(Qt::white);
}

} // namespace kestrin::Theme
