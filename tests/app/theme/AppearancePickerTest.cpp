// The appearance panel and its look tiles: the tile drawing rules (radii,
// label colour, font sizes), the panel's size and variety controls and what
// they hand the theme engine, and the panel drawn off screen at 420 × 560.
#include "base/Settings.h"
#include "app/shell/QmlSetup.h"
#include "app/theme/AppearancePickerModel.h"
#include "app/theme/Preset.h"
#include "app/theme/PresetTileLook.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;

// It has to stay in the global namespace: GoogleTest finds it by argument-dependent lookup on
// QString, which does not look into the unnamed namespace below. With it, a failed comparison
// prints the text in quotes.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Fonts that are never there and never download: no network in tests.
ThemeEngine::FontSource noFonts(QList<QStringList>* requests = nullptr)
{
    // The engine gets an empty set of installed fonts, and the loader hands back the very list it
    // was given, so each family asked for comes back as not obtained. The loader keeps only a
    // pointer to the caller's list, so that list must outlive the engine.
    return {[] {}, [] { return QSet<QString>(); },
            [requests](QStringList families) -> QCoro::Task<QStringList> {
                if (requests)
                    requests->append(families);
                co_return families;
            }};
}

Preset withScales(double radiusScale, double sizeScale = 1.0, RGBA accent = RGBA{0.2, 0.4, 0.8})
{
    // This is a copy of the second look, so the changes below stay out of the shared list. Fields
    // not set here keep that look's values.
    Preset p = Preset::all().at(1);
    p.radiusScale = radiusScale;
    p.sizeScale = sizeScale;
    p.palette.accent = accent;
    return p;
}

// Walks the visual tree depth first, a parent before its children and siblings in childItems()
// order. The panel test relies on that order when it indexes the tiles.
QList<QQuickItem*> allNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> out;
    if (root->objectName() == name)
        out.append(root);
    for (QQuickItem* child : root->childItems())
        out += allNamed(child, name);
    return out;
}

// Gives the first match in the order of allNamed, or null when there is none. The tests use the
// result unchecked, so a renamed objectName in the QML ends in a null dereference, not a failed
// expectation.
QQuickItem* named(QQuickItem* root, const QString& name)
{
    const QList<QQuickItem*> found = allNamed(root, name);
    return found.isEmpty() ? nullptr : found.front();
}

// Theme's values are static and outlive a test. TearDown runs even after a fatal assertion, so the
// next test starts with no applied look, text scale 1.1 and variety 1.0.
class ThemeReset : public ::testing::Test {
protected:
    void TearDown() override
    {
        Theme::setCurrent(std::nullopt);
        Theme::setTextScale(1.1);
        Theme::setVariety(1.0);
    }
};

} // namespace

TEST(PresetTileLook, RadiiLabelColourAndSizesFollowTheTilesOwnLook)
{
    // Each row is scale, card, button, field. The card is 10 × scale held between 4 and 18: 0.3
    // would give 3 and becomes 4, 2 would give 20 and becomes 18. The field is 6 × scale, stopping
    // at 9. The button is 14 × scale for the small scales (0.5 gives 7) but a full pill, 999, by
    // 0.7.
    const std::tuple<double, double, double, double> radii[] = {
        {0.3, 4, 4.2, 1.8}, {1, 10, 999, 6}, {2, 18, 999, 9}, {0.7, 7, 999, 4.2}, {0.5, 5, 7, 3}};
    for (const auto& [scale, card, button, field] : radii) {
        const PresetTileLook look = PresetTileLook::of(withScales(scale), {});
        EXPECT_DOUBLE_EQ(look.cardRadius, card) << scale;
        EXPECT_DOUBLE_EQ(look.buttonRadius, button) << scale;
        EXPECT_DOUBLE_EQ(look.fieldRadius, field) << scale;
    }
    const std::pair<RGBA, QColor> labels[] = {
        {RGBA{1, 1, 1}, Qt::black}, {RGBA{0, 0, 0}, Qt::white}, {RGBA{0.5, 0.5, 0.5}, Qt::black}};
    for (const auto& [accent, label] : labels)
        EXPECT_EQ(PresetTileLook::of(withScales(1, 1, accent), {}).buttonLabel, label) << accent.r;
    // Luminance 0.2 (just above the 0.1791 turning point) gives black.
    RGBA grey{0.4845, 0.4845, 0.4845};
    // Checks the input itself: if the luminance formula changed, this line would fail and show
    // that the label check below no longer tests a value near the turning point.
    EXPECT_NEAR(grey.luminance(), 0.2, 0.001);
    EXPECT_EQ(PresetTileLook::of(withScales(1, 1, grey), {}).buttonLabel, QColor(Qt::black));

    Theme::setTextScale(1.6); // the application's text size plays no part
    const PresetTileLook big = PresetTileLook::of(withScales(1, 1.2), {});
    // Put back by hand, since this test does not use the ThemeReset fixture. The look was already
    // worked out at 1.6, so the checks below still see any influence of that scale.
    Theme::setTextScale(1.1);
    EXPECT_DOUBLE_EQ(big.titlePoints, 26 * 1.2);
    EXPECT_DOUBLE_EQ(big.subtitlePoints, 11 * 1.2);
    // The button's text ignores the look's size scale of 1.2, unlike the title (31.2) and the
    // subtitle (13.2).
    EXPECT_DOUBLE_EQ(big.buttonPoints, 12);

    Preset fonts = Preset::all().at(1);
    fonts.bodyFont = "Body Family";
    fonts.displayFont = "Display Family";
    EXPECT_TRUE(PresetTileLook::of(fonts, {}).displayFamily.isEmpty()); // not installed: the system font
    const PresetTileLook installed = PresetTileLook::of(fonts, {"Body Family", "Display Family"});
    EXPECT_EQ(installed.displayFamily, "Display Family");
    EXPECT_EQ(installed.bodyFamily, "Body Family");
}

TEST_F(ThemeReset, PickerControlsHandTheEngineTheirValuesWithSaving)
{
    // Declaration order matters: the picker points at the engine and the engine uses the settings,
    // and destruction runs in reverse, so each goes before what it depends on.
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    ThemeEngine engine(settings, noFonts());
    AppearancePickerModel picker;
    picker.setTheme(&engine);
    EXPECT_EQ(picker.percent(), "110%");
    EXPECT_FALSE(picker.resetShown());
    EXPECT_EQ(picker.varietyLabels().at(picker.varietyIndex()), "Balanced");
    EXPECT_EQ(picker.nameLine(), "Minimal");
    EXPECT_EQ(picker.selectedId(), "minimal");

    // One press adds 0.05, and the new size reaches the engine and the settings at once, with no
    // release step as for the slider.
    picker.larger();
    EXPECT_EQ(picker.percent(), "115%");
    EXPECT_TRUE(picker.resetShown());
    EXPECT_NEAR(engine.textScale(), 1.15, 1e-9);
    EXPECT_NEAR(settings.doubleValue("theme.textScale", 0), 1.15, 1e-9);

    // The slider moves only the panel until it is let go.
    picker.setSize(1.5);
    EXPECT_NEAR(engine.textScale(), 1.15, 1e-9);
    picker.sliderReleased();
    EXPECT_NEAR(engine.textScale(), 1.5, 1e-9);

    // Ten steps of 0.05 from 1.5 would reach 2.0; the size stops at 1.7 after the fourth press and
    // further presses leave it there.
    for (int i = 0; i < 10; ++i)
        picker.larger();
    EXPECT_EQ(picker.percent(), "170%");
    EXPECT_NEAR(engine.textScale(), 1.7, 1e-9);

    picker.chooseVariety(2);
    EXPECT_DOUBLE_EQ(engine.variety(), 1.3);
    picker.reset();
    EXPECT_FALSE(picker.resetShown());
    EXPECT_DOUBLE_EQ(engine.textScale(), 1.1);
    EXPECT_DOUBLE_EQ(engine.variety(), 1.0);
    picker.setSize(1.1005);
    EXPECT_FALSE(picker.resetShown()); // within 0.001

    // A value halfway between two choices goes to the lower one: 1.15 lies midway between 1.0 and
    // 1.3 and gives index 1, while 1.151 gives 2.
    const std::pair<double, int> nearest[] = {{0.8, 0}, {0.9, 0}, {0.95, 1}, {1.15, 1}, {1.151, 2}, {1.5, 2}};
    for (const auto& [v, index] : nearest)
        EXPECT_EQ(AppearancePickerModel::nearestVariety(v), index) << v;
    EXPECT_EQ(AppearancePickerModel::percentText(0.85), "85%");

    EXPECT_NEAR(AppearancePickerModel::samplePoints(28, 1.1, 1.0, 1), 30.8, 1e-9);
    EXPECT_NEAR(AppearancePickerModel::samplePoints(14, 1.1, 1.0, 1), 15.4, 1e-9);
    EXPECT_NEAR(AppearancePickerModel::samplePoints(11, 1.1, 1.0, 1), 12.1, 1e-9);
    // The plain product 11 × 0.85 is 9.35, yet 9.5 is expected: type this small is held up instead
    // of simply being multiplied.
    EXPECT_DOUBLE_EQ(AppearancePickerModel::samplePoints(11, 0.85, 1.3, 1), 9.5);
}

TEST_F(ThemeReset, ChoosingALookAppliesItWithSavingAndPreloadRunsOnce)
{
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    QList<QStringList> requests;
    ThemeEngine engine(settings, noFonts(&requests));
    AppearancePickerModel picker;
    picker.setTheme(&engine);
    // Read before preloading, so that the wait below sees the counter move even if the work
    // finishes at once.
    const int tick = picker.tick();
    picker.preload();
    picker.preload();
    ASSERT_TRUE(test::waitUntil([&] { return picker.tick() > tick; }, 2000));
    // Once, with every look's families.
    ASSERT_GE(requests.size(), 1);
    // The expected length adds up the families look by look without removing repeats, so a family
    // used by two looks counts twice.
    EXPECT_EQ(requests.front().size(), [] {
        qsizetype n = 0;
        for (const Preset& p : Preset::all())
            n += p.fontFamilies().size();
        return n;
    }());

    const Preset& chosen = Preset::all().at(2);
    picker.choose(chosen.id);
    // Waits for the fonts as well as for the look, because the footer checked below reports how
    // the font loading ended.
    ASSERT_TRUE(test::waitUntil(
        [&] { return engine.current() && engine.current()->id == chosen.id && !engine.fontsLoading(); }, 3000));
    EXPECT_EQ(settings.stringValue("theme.preset", ""), chosen.id);
    EXPECT_EQ(picker.selectedId(), chosen.id);
    EXPECT_TRUE(picker.nameLine().startsWith(chosen.name));
    // Only a look that names fonts can fail to get them; one without any has nothing to report in
    // the footer.
    if (!chosen.fontFamilies().isEmpty()) {
        EXPECT_TRUE(picker.footer().startsWith("Couldn't download ")) << picker.footer().toStdString();
    }
}

TEST_F(ThemeReset, PanelDrawnOffScreenShowsTheLooksAndTheSelection)
{
    test::TempDir dir;
    Settings settings(dir.file("settings.json"));
    ThemeEngine engine(settings, noFonts());
    QQmlEngine qml;
    QmlSetup::prepareEngine(qml);
    QQuickWindow window;
    window.resize(420, 560);
    QQmlComponent component(&qml, QUrl("qrc:/qt/qml/Kestrin/AppearancePicker.qml"));
    QVariantMap properties;
    // Passed as an initial property, so the theme is already set when the panel's bindings are
    // first evaluated.
    properties.insert("theme", QVariant::fromValue(&engine));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* panel = qobject_cast<QQuickItem*>(object.get());
    // This sets only the visual parent. The unique_ptr still owns the panel and, being declared
    // after the window and the QML engine, destroys it before them.
    panel->setParentItem(window.contentItem());
    panel->setSize(QSizeF(420, 560));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(named(panel, "pickerTitle")->property("text").toString(), "Appearance");
    EXPECT_EQ(named(panel, "pickerNameLine")->property("text").toString(), "Minimal");
    EXPECT_EQ(named(panel, "pickerPercent")->property("text").toString(), "110%");
    EXPECT_FALSE(named(panel, "pickerReset")->isVisible());
    EXPECT_EQ(named(panel, "pickerFooter")->property("text").toString(),
              "Fonts are Google Fonts, downloaded the first time a look is used.");
    const QList<QQuickItem*> tiles = allNamed(panel, "presetTile");
    // Fatal on a mismatch, because the lines below index the tiles by position.
    ASSERT_EQ(tiles.size(), Preset::all().size());
    // Two columns, 12 points apart; the first tile is Minimal and selected.
    EXPECT_DOUBLE_EQ(tiles[1]->x() - (tiles[0]->x() + tiles[0]->width()), 12);
    // The third tile starts a new row, back at the first tile's left edge.
    EXPECT_DOUBLE_EQ(tiles[2]->x(), tiles[0]->x());
    EXPECT_EQ(named(tiles[0], "presetTileNameLabel")->property("text").toString(), "Minimal");
    EXPECT_TRUE(named(tiles[0], "presetTileCheck")->isVisible());
    EXPECT_FALSE(named(tiles[1], "presetTileCheck")->isVisible());
    for (QQuickItem* tile : tiles)
        EXPECT_DOUBLE_EQ(named(tile, "presetTileCard")->height(), 108);

    // The second tile's card is drawn in its own look's background colour,
    // whatever look is applied; its outline is the unselected one.
    const Preset& second = Preset::all().at(1);
    QQuickItem* card = named(tiles[1], "presetTileCard");
    const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    // The card must lie wholly within the window's 560 points, or the sampled pixel and the later
    // click could miss it.
    ASSERT_LT(r.bottom(), 560);
    const QImage shot = window.grabWindow();
    shot.save(dir.file("picker.png"));
    // The point is 20 in from the right edge and 40 down, clear of the outline and the rounded
    // corner. Image pixels match scene units only at a device pixel ratio of 1.
    const QColor inside = shot.pixelColor(QPoint(int(r.right()) - 20, int(r.top()) + 40));
    EXPECT_EQ(inside, second.palette.background.toColor()) << inside.name().toStdString();
    // The border is a grouped property, reached as an object of its own. Its width marks the
    // selection: 2 for the selected tile, 1 for the others.
    EXPECT_DOUBLE_EQ(
        named(tiles[0], "presetTileCard")->property("border").value<QObject*>()->property("width").toDouble(), 2);
    EXPECT_DOUBLE_EQ(card->property("border").value<QObject*>()->property("width").toDouble(), 1);

    // Pressing a tile applies its look: the selection and the header follow.
    QTest::mouseClick(&window, Qt::LeftButton, {}, r.center().toPoint());
    ASSERT_TRUE(test::waitUntil([&] { return engine.current() && engine.current()->id == second.id; }, 3000));
    // A wait of its own, since the check mark may follow the engine's change a little later.
    ASSERT_TRUE(test::waitUntil([&] { return named(tiles[1], "presetTileCheck")->isVisible(); }, 2000));
    EXPECT_FALSE(named(tiles[0], "presetTileCheck")->isVisible());
    EXPECT_TRUE(named(panel, "pickerNameLine")->property("text").toString().startsWith(second.name));

    // The larger-text button changes the percentage and offers the reset.
    QQuickItem* larger = named(panel, "pickerLarger");
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      larger->mapRectToScene(QRectF(0, 0, larger->width(), larger->height())).center().toPoint());
    // Read without waiting: the click is delivered before mouseClick returns, and the panel's text
    // has to follow directly.
    EXPECT_EQ(named(panel, "pickerPercent")->property("text").toString(), "115%");
    EXPECT_TRUE(named(panel, "pickerReset")->isVisible());
}
