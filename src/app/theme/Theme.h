// The fonts and colours every view takes, as pure functions of three
// process-wide values the theme engine writes (the applied preset, the text
// scale and the type variety) and of the installed font families. Main thread.
//
// Sizes are design sizes on the type ramp; a "point" here is one logical pixel,
// as on the platform the looks were drawn for.
#pragma once

#include "app/theme/Preset.h"

#include <QColor>
#include <QFont>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kestrin::Theme {

inline constexpr std::array<double, 11> kTypeRamp{10, 11, 12, 13, 15, 17, 20, 22, 26, 28, 32};
inline constexpr double kMinimumPoints = 9.5;
inline constexpr double kDefaultTextScale = 1.1;
// The spacing scale, in design pixels: every gap, margin and padding of the
// views is one of these (or a sum of them).
inline constexpr std::array<double, 6> kSpaceRamp{2, 4, 8, 12, 16, 24};

// Named design sizes, in design pixels: what a view draws that is no gap (a
// symbol, a control's height, a column's width). They follow the spacing rule,
// so the default look keeps them and they grow with the type.
namespace Size {
inline constexpr double kSmallIcon = 12;       // a mark beside small text
inline constexpr double kIcon = 16;            // a symbol beside a line of text, a check box
inline constexpr double kLargeIcon = 20;       // a leading symbol of a card or a block
inline constexpr double kControlHeight = 28;   // buttons, fields, menu rows
inline constexpr double kIconButtonWidth = 30; // a button that holds only a symbol
inline constexpr double kLabelWidth = 110;     // a form's column of labels
inline constexpr double kCardWidth = 205;      // a card in a row of cards
inline constexpr double kMenuWidth = 220;      // a menu at its narrowest
inline constexpr double kPopoverWidth = 320;   // a popover or a small sheet
inline constexpr double kPanelWidth = 420;     // a panel or a message's column
inline constexpr double kDialogWidth = 440;    // a dialog's column
inline constexpr double kPaneWidth = 560;      // a settings pane
inline constexpr double kSheetWidth = 600;     // a sheet over the main window
inline constexpr double kReadingWidth = 640;   // a column of text read at length
} // namespace Size

// The applied preset; none in the system look.
const std::optional<Preset>& current();
void setCurrent(const std::optional<Preset>& preset);
double textScale();
void setTextScale(double v);
double variety();
void setVariety(double v);
bool isSystemLook();

// The appearance the system look resolves against: forced (snapshot mode's
// --dark), else the platform's.
void setForcedDark(std::optional<bool> dark);
bool systemDark();
// The scheme a window shows: the preset's own, else the system's.
bool isDark();

// The nearest ramp step (ties to the smaller), clamped to the ramp.
double snapToRamp(double size);
// The size rule: scale × 13 × (step ÷ 13)^variety × sizeScale, at least 9.5.
double fontPoints(double size, double textScale, double variety, double sizeScale);
// With the current values.
double fontPoints(double size);

// The spacing rule: step × (textScale ÷ the default text scale) × sizeScale,
// in whole pixels, at least 1: gaps grow and shrink with the type, and the
// default look keeps the design sizes.
double spacePixels(double step, double textScale, double sizeScale);
// With the current values.
double spacePixels(double step);

// The family a font would use: the preset's, when installed; empty means the
// system font.
QString bodyFamily(const std::optional<Preset>& preset, const QSet<QString>& installed);
QString displayFamily(const std::optional<Preset>& preset, const QSet<QString>& installed);

QFont font(double size, QFont::Weight weight = QFont::Normal);
QFont displayFont(double size, QFont::Weight weight = QFont::Normal);
// A font of the given family (empty: the system font) at `points` logical pixels.
QFont makeFont(const QString& family, double points, QFont::Weight weight);

// (lighter + 0.05) ÷ (darker + 0.05) of the two relative luminances.
double contrastRatio(const RGBA& a, const RGBA& b);
// White or black, whichever contrasts more with `fill` (white on a tie).
QColor textOn(const RGBA& fill);

// Colours. `dark` picks the member of a system-look colour.
QColor background(bool dark);
QColor paneBackground(bool dark);
QColor surface(bool dark);
QColor cardFill(bool dark);
QColor hoverFill(bool dark);
// Faint text: still read at kTextContrast on every surface.
QColor tertiaryText(bool dark);
QColor accent(bool dark);
// Links and citation marks: the preset's accent (its text colour when the
// accent is too pale), else the system link blue of the look; made darker or
// lighter towards the text colour until it reads at kLinkContrast on the
// background.
inline constexpr double kLinkContrast = 4.6;
QColor link(bool dark);
// Text that carries meaning reads at this ratio on what it is drawn on: the
// 4.5 people need, with a margin for what drawing loses (smoothing, a
// fill blended over another).
inline constexpr double kTextContrast = 4.6;
// `colour` moved towards the text colour until it reads at `ratio` on every
// surface of the look (window, panes, raised surfaces, cards at rest and
// under the pointer), its opacity blended along.
QColor readableOnSurfaces(const QColor& colour, bool dark, double ratio);
// The same, blended towards `towards` (with its opacity).
QColor readableOnSurfaces(const QColor& colour, const QColor& towards, bool dark, double ratio);
// `colour` blended towards `towards` in steps until it has `ratio` against
// the opaque `background`; both may be translucent (drawn on the background).
QColor readableOn(const QColor& colour, const QColor& towards, const QColor& background, double ratio);
// Text in the accent colour (a selected tab, a count, a mark that carries
// meaning) and text that warns (overdue, an error), readable on every surface.
QColor accentText(bool dark);
QColor alertText(bool dark);
// Text that cautions (a sync problem): orange, readable on every surface.
QColor warningText(bool dark);
// Text that says a change was made: green, readable on every surface.
QColor successText(bool dark);
// Callouts of a vault note ("> [!tip]"): each kind by its family (note,
// abstract, info, todo, tip, success, question, warning, failure, danger,
// bug, example, quote), an unknown kind a note.
QString calloutFamily(const QString& kind);
const QStringList& calloutFamilies();
// A family's fill on the pane, and its title's colour on that fill, read at
// kTextContrast; the body's text() reads on the fill too.
QColor calloutFill(const QString& family, bool dark);
QColor calloutTitle(const QString& family, bool dark);
// The inline colours: primary text, secondary text, separator.
QColor text(bool dark);
QColor textSecondary(bool dark);
QColor separator(bool dark);

// The platform's colours the system look uses.
QColor labelColor(bool dark);
QColor secondaryLabelColor(bool dark);
QColor tertiaryLabelColor(bool dark);
QColor separatorColor(bool dark);
QColor systemAccent(bool dark);

// Corner radii.
double cardRadius(double radius); // radius × radiusScale, capped at 20
double capsuleRadius();           // pills and tag chips
double iconButtonRadius();        // 7, or min(20, 7 × radiusScale)
double primaryButtonRadius();     // 999, or min(20, 9 × radiusScale)
// The primary button's fill and label.
QColor primaryFill(bool dark);
QColor primaryLabel();

} // namespace kestrin::Theme
