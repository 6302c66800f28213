// Presets, colour arithmetic, the font size rule and the look's colours.
#include "app/theme/Preset.h"
#include "app/theme/Theme.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Restores the process-wide look after each test.
class ThemeState : public ::testing::Test {
protected:
    // The forced appearance goes too, or one test's dark setting would decide isDark() for the
    // next. Text scale 1.1 and variety 1.0 are the values the default size test below counts on.
    void TearDown() override
    {
        Theme::setCurrent(std::nullopt);
        Theme::setTextScale(1.1);
        Theme::setVariety(1.0);
        Theme::setForcedDark(std::nullopt);
    }
};

} // namespace

TEST(Preset, TableHoldsTenLooksSystemFirst)
{
    const QList<Preset>& all = Preset::all();
    // Stops the test here on a wrong count, as the loop over `ids` below would index past the end
    // of a shorter table.
    ASSERT_EQ(all.size(), 10);
    EXPECT_EQ(all.front().id, "minimal");
    EXPECT_TRUE(all.front().isSystem);
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_FALSE(all[i].isSystem) << all[i].id.toStdString();
    const QStringList ids{"minimal", "paper", "midnight",  "terminal",  "nord",
                          "forest",  "rose",  "brutalist", "blueprint", "largeprint"};
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(all[i].id, ids[i]);
}

// Only the id counts, letter for letter: "Slate" is the name of "nord" and finds nothing.
TEST(Preset, FindIsExactOnId)
{
    EXPECT_EQ(Preset::find("nord")->name, "Slate");
    EXPECT_FALSE(Preset::find("Nord"));
    EXPECT_FALSE(Preset::find("Slate"));
    EXPECT_FALSE(Preset::find(""));
    EXPECT_TRUE(Preset::find("minimal")->isSystem);
}

TEST(Preset, FontFamiliesAreDistinctAndSorted)
{
    EXPECT_TRUE(Preset::find("minimal")->fontFamilies().isEmpty());
    EXPECT_EQ(Preset::find("paper")->fontFamilies(), QStringList({"Lora", "Playfair Display"}));
    EXPECT_EQ(Preset::find("midnight")->fontFamilies(), QStringList({"Inter"}));
    EXPECT_EQ(Preset::find("largeprint")->fontFamilies(), QStringList({"Atkinson Hyperlegible"}));
    // Sorted by name, not by role: Fraunces is the display family here and Nunito the body family.
    EXPECT_EQ(Preset::find("forest")->fontFamilies(), QStringList({"Fraunces", "Nunito"}));
}

// Below 2.0 Theme::accent() gives up the accent for secondary text, so this keeps each preset
// showing its own.
TEST(Preset, EveryAccentStandsOutFromItsBackground)
{
    for (const Preset& p : Preset::all())
        EXPECT_GT(Theme::contrastRatio(p.palette.accent, p.palette.background), 2.0) << p.id.toStdString();
}

struct HexCase {
    const char* text;
    int r, g, b;
};

// Spaces and # signs are stripped from both ends, a tab is not, and text that doesn't parse gives
// black. Of a longer number the lowest 24 bits count: ABCDEF1 loses its leading A and reads as BC
// DE F1. A plus sign is accepted before the digits.
TEST(RGBA, FromHexTable)
{
    const HexCase cases[] = {
        {"#FFFFFF", 255, 255, 255},
        {" #0b57d0 ", 11, 87, 208},
        {"##00FF00#", 0, 255, 0},
        {"\t#FF0000", 0, 0, 0},
        {"#GG0000", 0, 0, 0},
        {"", 0, 0, 0},
        {"#ABCDEF1", 0xBC, 0xDE, 0xF1},
        {"#+102030", 0x10, 0x20, 0x30},
        {"#+", 0, 0, 0},
        {"#FFFFFFFFFFFFFFFFF", 0, 0, 0}, // 17 digits do not fit 64 bits
        {"#FFFFFFFFFF123456", 0x12, 0x34, 0x56},
    };
    for (const HexCase& c : cases) {
        const RGBA v = RGBA::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(v, (RGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0})) << c.text;
    }
}

TEST(RGBA, Luminance)
{
    EXPECT_DOUBLE_EQ(RGBA::fromHex("#FFFFFF").luminance(), 1.0);
    EXPECT_DOUBLE_EQ(RGBA::fromHex("#000000").luminance(), 0.0);
    // WCAG relative luminance: red adds nothing and green, 122/255, is 0.1946 once linear, so
    // 0.7152 × 0.1946 + 0.0722 × 1 gives about 0.2114.
    EXPECT_NEAR(RGBA::fromHex("#007AFF").luminance(), 0.2114, 1e-3);
}

struct SizeCase {
    double size, textScale, variety, sizeScale, points;
};

// The rows fit one rule: snap the size to the ramp, take 13 × (step / 13)^variety, multiply by
// textScale and sizeScale, and go no lower than 9.5. So 32 at variety 1.3 gives about 41.93, times
// 1.1 is 46.12; 10 at variety 1.5 and scale 0.85 gives about 7.46 and is raised to 9.5. Variety
// leaves size 13 alone.
TEST(ThemeFonts, SizeRuleTable)
{
    const SizeCase cases[] = {
        {13, 1.1, 1.0, 1.0, 14.3},    {9, 1.1, 1.0, 1.0, 11.0},   {12.5, 1.1, 1.0, 1.0, 13.2},
        {40, 1.1, 1.0, 1.0, 35.2},    {32, 1.1, 1.3, 1.0, 46.12}, {10, 1.1, 0.85, 1.0, 11.44},
        {10, 0.85, 1.5, 1.0, 9.5},    {11, 0.85, 1.5, 1.0, 9.5},  {12, 0.85, 1.5, 1.0, 9.80},
        {13, 1.1, 1.0, 1.18, 16.874},
    };
    for (const SizeCase& c : cases)
        EXPECT_NEAR(Theme::fontPoints(c.size, c.textScale, c.variety, c.sizeScale), c.points, 0.006)
            << c.size << " " << c.textScale << " " << c.variety;
}

// 12.5 lies halfway between 12 and 13 and goes down; so does 18.5, between 17 and 20. Sizes
// outside the ramp take its nearest end: 9 gives 10, 40 gives 32.
TEST(ThemeFonts, RampSnapsTiesToTheSmallerStep)
{
    const std::pair<double, double> cases[] = {{12.5, 12}, {14, 13}, {16, 15}, {18.5, 17}, {21, 20}, {24, 22},
                                               {27, 26},   {30, 28}, {9, 10},  {40, 32},   {13, 13}};
    for (auto [in, out] : cases)
        EXPECT_EQ(Theme::snapToRamp(in), out) << in;
}

// With only a size given, scale and variety come from Theme and the size scale from the current
// preset: 13 × 1.1 = 14.3, and largeprint makes it 14.3 × 1.18 = 16.874.
TEST_F(ThemeState, DefaultLookUsesTheSystemFontAtTheRuleSize)
{
    EXPECT_NEAR(Theme::fontPoints(13), 14.3, 1e-9);
    Theme::setCurrent(Preset::find("largeprint"));
    EXPECT_NEAR(Theme::fontPoints(13), 16.874, 1e-9);
}

// The set holds the installed families, and an empty result stands for the system font.
TEST(ThemeFonts, FamiliesFallBackToTheSystemFont)
{
    const auto forest = Preset::find("forest");
    EXPECT_EQ(Theme::bodyFamily(forest, {"Nunito"}), "Nunito");
    // A display family that is missing falls back to the system font, not the body family.
    EXPECT_EQ(Theme::displayFamily(forest, {"Nunito"}), "");
    EXPECT_EQ(Theme::displayFamily(forest, {"Nunito", "Fraunces"}), "Fraunces");
    EXPECT_EQ(Theme::bodyFamily(forest, {}), "");
    // Without a display family, headings use the body family.
    Preset bodyOnly = *Preset::find("midnight");
    bodyOnly.displayFont.clear();
    EXPECT_EQ(Theme::displayFamily(bodyOnly, {"Inter"}), "Inter");
    EXPECT_EQ(Theme::bodyFamily(std::nullopt, {"Inter"}), "");
}

TEST_F(ThemeState, SystemLookColoursFollowTheAppearance)
{
    EXPECT_EQ(Theme::background(false), QColor("#F2F2F7"));
    EXPECT_EQ(Theme::background(true), QColor("#1C1C1E"));
    EXPECT_EQ(Theme::paneBackground(true), QColor("#232325"));
    EXPECT_EQ(Theme::surface(false), QColor(Qt::white));
    EXPECT_EQ(Theme::cardFill(true), QColor("#2C2C2E"));
    EXPECT_EQ(Theme::hoverFill(false), QColor("#F5F5F7"));
    // Forcing dark decides isDark() while the system look is on; paper, a light preset, overrides
    // it below.
    Theme::setForcedDark(true);
    EXPECT_TRUE(Theme::isDark());
    // A preset decides its own scheme.
    Theme::setCurrent(Preset::find("paper"));
    EXPECT_FALSE(Theme::isDark());
}

TEST_F(ThemeState, PresetColoursComeFromThePalette)
{
    Theme::setCurrent(Preset::find("midnight"));
    // Asked for light, yet the answer is the preset's own dark background: the argument doesn't
    // lighten it.
    EXPECT_EQ(Theme::background(false), QColor("#0B1020"));
    EXPECT_EQ(Theme::surface(false), QColor("#131A2E"));
    EXPECT_NEAR(Theme::cardFill(false).alphaF(), 0.045, 1e-3);
    EXPECT_NEAR(Theme::hoverFill(false).alphaF(), 0.08, 1e-3);
    // Secondary text at 0.7, made stronger only where that doesn't read.
    EXPECT_GE(Theme::tertiaryText(false).alphaF(), 0.7 - 1e-3);
    EXPECT_EQ(Theme::accent(false), QColor("#7AA2F7"));
}

TEST_F(ThemeState, WeakAccentFallsBackToSecondaryText)
{
    Preset p = *Preset::find("paper");
    // Grey on white: a ratio just under 2 falls back, 2 or more keeps the accent.
    p.palette.background = RGBA{1, 1, 1};
    // Luminance about 0.479, so 1.05 / 0.529 gives 1.98 on white; #A0A0A0 further down reaches
    // about 2.6.
    p.palette.accent = RGBA::fromHex("#B8B8B8");
    ASSERT_LT(Theme::contrastRatio(p.palette.accent, p.palette.background), 2.0);
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::accent(false), p.palette.textSecondary.toColor());
    // The primary button keeps the accent itself.
    EXPECT_EQ(Theme::primaryFill(false), p.palette.accent.toColor());
    p.palette.accent = RGBA::fromHex("#A0A0A0");
    ASSERT_GE(Theme::contrastRatio(p.palette.accent, p.palette.background), 2.0);
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::accent(false), p.palette.accent.toColor());
}

// Links read on the background of every look, light and dark: the system
// blue of the look, a preset's accent, or its text colour when the accent is
// pale; a colour short of the ratio is moved towards the text colour.
TEST_F(ThemeState, LinksReadOnTheBackgroundOfEveryLook)
{
    // Leaves alpha out, so both colours are compared as if opaque.
    auto ratio = [](const QColor& a, const QColor& b) {
        return Theme::contrastRatio(RGBA{a.redF(), a.greenF(), a.blueF()}, RGBA{b.redF(), b.greenF(), b.blueF()});
    };
    for (const bool dark : {false, true}) {
        Theme::setForcedDark(dark);
        // On the second pass the last preset of the first is still set.
        Theme::setCurrent(std::nullopt);
        const QColor system = Theme::link(dark);
        EXPECT_GE(ratio(system, Theme::background(dark)), Theme::kLinkContrast) << (dark ? "dark" : "light");
        // The ratio alone would also accept plain black or white; blue's lead over red shows that
        // the colour keeps its hue.
        EXPECT_GT(system.blueF(), system.redF() + 0.3) << "still a link blue: " << system.name().toStdString();
        for (const Preset& preset : Preset::all()) {
            if (preset.isSystem)
                continue;
            Theme::setCurrent(preset);
            EXPECT_GE(ratio(Theme::link(dark), Theme::background(dark)), Theme::kLinkContrast)
                << preset.id.toStdString() << " " << Theme::link(dark).name().toStdString();
        }
    }

    Preset p = *Preset::find("paper");
    p.palette.background = RGBA{1, 1, 1};
    p.palette.text = RGBA{0.1, 0.1, 0.1};
    p.palette.accent = RGBA::fromHex("#1A3399");
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::link(false), p.palette.accent.toColor()) << "a strong accent as it is";
    p.palette.accent = RGBA::fromHex("#E6E6E6");
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::link(false), p.palette.text.toColor()) << "a pale accent gives the text colour";
    p.palette.accent = RGBA::fromHex("#4A90E2"); // 3.2:1 on white
    Theme::setCurrent(p);
    const QColor moved = Theme::link(false);
    EXPECT_GE(ratio(moved, QColor(Qt::white)), Theme::kLinkContrast);
    // The text colour itself would read at about 17.5:1 on white, so a ratio under 6 shows that
    // the accent went only part of the way.
    EXPECT_LT(ratio(moved, QColor(Qt::white)), 6.0) << "moved no further than it needs";
}

TEST_F(ThemeState, TextOnAccentPicksTheStrongerContrast)
{
    Theme::setCurrent(Preset::find("brutalist"));
    EXPECT_EQ(Theme::primaryLabel(), QColor(Qt::white));
    // This accent has a luminance near 0.37: black on it reads at about 8.3:1, white at only
    // 2.5:1.
    Theme::setCurrent(Preset::find("midnight"));
    EXPECT_EQ(Theme::primaryLabel(), QColor(Qt::black));
    Theme::setCurrent(std::nullopt);
    EXPECT_EQ(Theme::primaryLabel(), QColor(Qt::white));
}

TEST_F(ThemeState, CornerRadii)
{
    EXPECT_EQ(Theme::cardRadius(24), 20);
    EXPECT_EQ(Theme::capsuleRadius(), 999);
    EXPECT_EQ(Theme::iconButtonRadius(), 7);
    EXPECT_EQ(Theme::primaryButtonRadius(), 999);
    Preset p = *Preset::find("paper");
    p.radiusScale = 2.0;
    Theme::setCurrent(p);
    // 12 × 2 is 24, held to the same limit of 20 that cuts the 24 above.
    EXPECT_EQ(Theme::cardRadius(12), 20);
    p.radiusScale = 0.5;
    Theme::setCurrent(p);
    // Capsules keep 999, a full pill, at scale 0.7 but drop to a small radius at 0.5 and to 2 at
    // 0.1. Icon buttons simply scale: 7 × 0.5 = 3.5.
    EXPECT_EQ(Theme::capsuleRadius(), 7);
    EXPECT_EQ(Theme::iconButtonRadius(), 3.5);
    p.radiusScale = 0.1;
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::capsuleRadius(), 2);
    p.radiusScale = 0.7;
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::capsuleRadius(), 999);
    // Zero gives square cards: no minimum radius applies to them.
    p.radiusScale = 0;
    Theme::setCurrent(p);
    EXPECT_EQ(Theme::cardRadius(12), 0);
}
