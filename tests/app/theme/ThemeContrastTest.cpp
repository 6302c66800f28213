// Text people can read: every colour the views give text that carries meaning
// reads at 4.5:1 with a margin (4.6:1) on every surface it is drawn on (the window, side panes,
// raised surfaces, cards at rest and under the pointer), in both looks of the
// system look under a range of desktop accents, and in every preset; the
// primary button's label on its fill and on a selected row too.
// KESTRIN_CONTRAST_FIGURES=1 prints the ratios.
#include "app/theme/Preset.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

RGBA opaque(const QColor& c, const QColor& on)
{
    const double a = c.alphaF();
    const QColor base = on.alphaF() < 1.0 ? QColor(Qt::black) : on;
    return {c.redF() * a + base.redF() * (1 - a), c.greenF() * a + base.greenF() * (1 - a),
            c.blueF() * a + base.blueF() * (1 - a)};
}

// The ratio of `fg` drawn on `fill`, which is drawn on the window's background.
double ratio(const QColor& fg, const QColor& fill, bool dark)
{
    const RGBA window = opaque(Theme::background(dark), Qt::black);
    const RGBA under = opaque(fill, window.toColor());
    return Theme::contrastRatio(opaque(fg, under.toColor()), under);
}

struct Surface {
    const char* name;
    QColor (*colour)(bool);
};
const Surface kSurfaces[] = {{"background", Theme::background},
                             {"pane", Theme::paneBackground},
                             {"surface", Theme::surface},
                             {"card", Theme::cardFill},
                             {"hover", Theme::hoverFill}};

struct Ink {
    const char* name;
    QColor (*colour)(bool);
};
const Ink kInks[] = {{"text", Theme::text},
                     {"textSecondary", Theme::textSecondary},
                     {"tertiaryText", Theme::tertiaryText},
                     {"link", Theme::link},
                     {"accentText", Theme::accentText},
                     {"alertText", Theme::alertText},
                     {"warningText", Theme::warningText},
                     {"successText", Theme::successText}};

// Desktop accents people pick: the default blues, GNOME's and KDE's palettes
// (light blue, yellow and orange among them).
const char* const kAccents[] = {"#007AFF", "#3584E4", "#3DAEE9", "#2190A4", "#3A944A", "#C88800",
                                "#F5C211", "#ED5B00", "#E62D42", "#D56199", "#9141AC", "#6F8396"};

class ThemeContrast : public ::testing::Test {
protected:
    void TearDown() override
    {
        Theme::setCurrent(std::nullopt);
        Theme::setForcedDark(std::nullopt);
        QGuiApplication::setPalette(saved_);
    }
    static void useAccent(const char* accent)
    {
        QPalette p = QGuiApplication::palette();
        p.setColor(QPalette::Highlight, QColor(accent));
        QGuiApplication::setPalette(p);
    }
    // Every pair of the current look; failures name the look.
    static void checkLook(const QString& look, bool dark, bool print)
    {
        for (const Ink& ink : kInks)
            for (const Surface& s : kSurfaces) {
                const double r = ratio(ink.colour(dark), s.colour(dark), dark);
                EXPECT_GE(r, Theme::kTextContrast) << look.toStdString() << ": " << ink.name << " on " << s.name << " "
                                                   << ink.colour(dark).name(QColor::HexArgb).toStdString();
                if (print)
                    std::printf("%-22s %-14s on %-10s %5.2f\n", qPrintable(look), ink.name, s.name, r);
            }
        // A vault note's callouts: the title and the body on each kind's fill.
        for (const QString& family : Theme::calloutFamilies()) {
            const QColor fill = Theme::calloutFill(family, dark);
            const double title = ratio(Theme::calloutTitle(family, dark), fill, dark);
            const double body = ratio(Theme::text(dark), fill, dark);
            EXPECT_GE(title, Theme::kTextContrast)
                << look.toStdString() << ": the title of a callout " << family.toStdString();
            EXPECT_GE(body, Theme::kTextContrast)
                << look.toStdString() << ": the text of a callout " << family.toStdString();
            if (print)
                std::printf("%-22s %-14s on %-10s %5.2f\n", qPrintable(look), "calloutTitle", qPrintable(family),
                            title);
        }
        const double button = ratio(Theme::primaryLabel(), Theme::primaryFill(dark), dark);
        EXPECT_GE(button, Theme::kTextContrast) << look.toStdString() << ": the primary button's label";
        QmlTheme& qml = QmlTheme::shared();
        const double selected = ratio(qml.primaryLabel(), qml.selectionFill(), dark);
        EXPECT_GE(selected, Theme::kTextContrast) << look.toStdString() << ": a selected row's text";
        if (print)
            std::printf("%-22s %-14s on %-10s %5.2f\n%-22s %-14s on %-10s %5.2f\n", qPrintable(look), "primaryLabel",
                        "primaryFill", button, qPrintable(look), "primaryLabel", "selection", selected);
    }

    QPalette saved_ = QGuiApplication::palette();
};

} // namespace

TEST_F(ThemeContrast, EveryTextColourReadsOnEverySurfaceOfEveryLook)
{
    const bool print = qEnvironmentVariableIntValue("KESTRIN_CONTRAST_FIGURES") == 1;
    for (const bool dark : {false, true}) {
        Theme::setForcedDark(dark);
        Theme::setCurrent(std::nullopt);
        for (const char* accent : kAccents) {
            useAccent(accent);
            checkLook(QStringLiteral("system %1 %2").arg(dark ? "dark" : "light", accent), dark,
                      print && (accent == kAccents[0] || qstrcmp(accent, "#F5C211") == 0));
        }
    }
    useAccent(kAccents[0]);
    for (const Preset& preset : Preset::all()) {
        if (preset.isSystem)
            continue;
        Theme::setCurrent(preset);
        checkLook(preset.id, preset.palette.isDark, print);
    }
}

// Faint text stays fainter than secondary text where the look leaves room,
// and secondary fainter than the main text: the order of emphasis survives.
TEST_F(ThemeContrast, FaintTextStaysBehindSecondaryAndMainText)
{
    for (const bool dark : {false, true}) {
        Theme::setForcedDark(dark);
        Theme::setCurrent(std::nullopt);
        const QColor bg = Theme::background(dark);
        const double main = ratio(Theme::text(dark), bg, dark);
        const double secondary = ratio(Theme::textSecondary(dark), bg, dark);
        const double faint = ratio(Theme::tertiaryText(dark), bg, dark);
        EXPECT_GT(main, secondary) << dark;
        EXPECT_GE(secondary, faint) << dark;
        // On the surface where it reads least, just past the ratio.
        double least = 21;
        for (const Surface& s : kSurfaces)
            least = std::min(least, ratio(Theme::tertiaryText(dark), s.colour(dark), dark));
        EXPECT_LT(least, Theme::kTextContrast * 1.1) << "faint text moved further than it needs";
    }
}

// Every kind a vault writes names its family; an unknown kind is a note.
TEST(CalloutKinds, EachKindNamesItsFamily)
{
    const std::pair<const char*, const char*> kinds[] = {{"note", "note"},
                                                         {"abstract", "abstract"},
                                                         {"summary", "abstract"},
                                                         {"TLDR", "abstract"},
                                                         {"info", "info"},
                                                         {"todo", "todo"},
                                                         {"tip", "tip"},
                                                         {"hint", "tip"},
                                                         {"important", "tip"},
                                                         {"success", "success"},
                                                         {"check", "success"},
                                                         {"done", "success"},
                                                         {"question", "question"},
                                                         {"help", "question"},
                                                         {"faq", "question"},
                                                         {"warning", "warning"},
                                                         {"caution", "warning"},
                                                         {"attention", "warning"},
                                                         {"failure", "failure"},
                                                         {"fail", "failure"},
                                                         {"missing", "failure"},
                                                         {"danger", "danger"},
                                                         {"error", "danger"},
                                                         {"bug", "bug"},
                                                         {"example", "example"},
                                                         {"quote", "quote"},
                                                         {"cite", "quote"},
                                                         {"whatever", "note"},
                                                         {"", "note"}};
    for (const auto& [kind, family] : kinds)
        EXPECT_EQ(Theme::calloutFamily(QString::fromLatin1(kind)).toStdString(), family) << kind;
    EXPECT_EQ(Theme::calloutFamilies().size(), 13);
    // Kinds of a family share a look; families of other hues don't.
    EXPECT_NE(Theme::calloutFill("tip", false), Theme::calloutFill("warning", false));
    EXPECT_NE(Theme::calloutFill("success", true), Theme::calloutFill("danger", true));
}
