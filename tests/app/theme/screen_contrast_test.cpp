// Text people can read, measured where it is drawn: every screen rendered off
// screen in both looks, every text item that shows taken from the item tree,
// and its ink and what it is drawn on read from the window's pixels. Each text
// reads at 4.5:1 or more against the colour around its glyphs; a text whose
// colour appears nowhere in its pixels fails (a check that never saw the
// colour must not pass on it). KESTRIN_CONTRAST_FIGURES=1 prints the table:
// each colour role in each look, how many texts, the lowest ratio and where.
#include "app/support/ScreenWorld.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/RGBA.h"
#include "app/theme/Theme.h"

#include <QHash>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

constexpr double kReadable = 4.5;
// How far a pixel a glyph covers whole may be from the colour it was given:
// what blending and rounding leave.
constexpr int kDrawnTolerance = 12;

struct Reading {
    QString screen;
    QString role;
    QString what; // the item's name and the start of its text
    double ratio = 0;
    bool drawn = false;
};

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// What a person reads in it: nothing for an empty field or a hidden password.
QString shownText(const QQuickItem* item)
{
    if (item->inherits("QQuickTextInput") && item->property("echoMode").toInt() != 0)
        return {};
    return item->property("text").toString().trimmed();
}

double effectiveOpacity(const QQuickItem* item)
{
    double o = 1;
    for (const QQuickItem* i = item; i; i = i->parentItem())
        o *= i->opacity();
    return o;
}

// The part of the item's drawn text a frame lets show, in the window.
QRectF shownRect(const QQuickItem* item, const QRectF& window)
{
    QRectF r = item->mapRectToScene(item->boundingRect()).intersected(window);
    for (const QQuickItem* a = item->parentItem(); a && r.isValid(); a = a->parentItem())
        if (a->clip())
            r = r.intersected(ViewProbe::sceneRect(a));
    return r;
}

RGBA rgba(QRgb p) { return {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0}; }

QColor over(const QColor& ink, double opacity, QRgb under)
{
    const double a = ink.alphaF() * opacity;
    return QColor::fromRgbF(float(ink.redF() * a + qRed(under) / 255.0 * (1 - a)),
                            float(ink.greenF() * a + qGreen(under) / 255.0 * (1 - a)),
                            float(ink.blueF() * a + qBlue(under) / 255.0 * (1 - a)));
}

// The theme's name for a text colour, so that the table reads by role.
QString roleOf(const QColor& c)
{
    QmlTheme& t = QmlTheme::shared();
    const std::pair<const char*, QColor> roles[] = {{"text", t.text()},
                                                    {"textSecondary", t.textSecondary()},
                                                    {"tertiaryText", t.tertiaryText()},
                                                    {"link", t.link()},
                                                    {"accentText", t.accentText()},
                                                    {"alertText", t.alertText()},
                                                    {"warningText", t.warningText()},
                                                    {"successText", t.successText()},
                                                    {"primaryLabel", t.primaryLabel()}};
    for (const auto& [name, colour] : roles)
        if (colour.rgba() == c.rgba())
            return QString::fromLatin1(name);
    return QStringLiteral("other ") + c.name(QColor::HexArgb);
}

// Every text under `root` that shows, measured in the window's pixels.
QList<Reading> measure(ViewProbe& probe, QQuickItem* root, const QString& screen)
{
    QList<Reading> out;
    const QImage image = probe.grab().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = image.devicePixelRatio();
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0.0)
            return;
        for (QQuickItem* child : item->childItems())
            walk(child);
        // What can't be used isn't read: WCAG leaves out controls turned off.
        if (!isText(item) || !item->isEnabled() || shownText(item).isEmpty())
            return;
        // A look's miniature (a tile of the appearance picker) is a picture of
        // a window, not text to read.
        if (ViewProbe::sceneRect(item).width() < item->width() * 0.99)
            return;
        const QRect px = [&] {
            const QRectF r = shownRect(item, probe.bounds());
            return QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr)
                .toAlignedRect()
                .intersected(image.rect());
        }();
        if (px.width() < 3 || px.height() < 3)
            return;
        // What it is drawn on: the colour most of its box has.
        QHash<QRgb, int> counts;
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x)
                ++counts[image.pixel(x, y)];
        QRgb ground = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        // Its ink where a glyph covers a pixel whole: the item's colour with
        // its opacity over that ground. The pixel of the box nearest to it
        // must be it, give or take what drawing rounds; the ratio is that
        // pixel's against the ground.
        const QColor colour = item->property("color").value<QColor>();
        const QColor ink = over(colour, effectiveOpacity(item), ground);
        QRgb nearest = ground;
        int distance = 256;
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - ink.red()), std::abs(qGreen(p) - ink.green()),
                                        std::abs(qBlue(p) - ink.blue())});
                if (p != ground && d < distance) {
                    distance = d;
                    nearest = p;
                }
            }
        Reading reading;
        reading.screen = screen;
        reading.role = roleOf(colour);
        reading.what = QStringLiteral("%1 \"%2\"").arg(item->objectName(), shownText(item).left(30));
        reading.drawn = distance <= kDrawnTolerance;
        reading.ratio = reading.drawn ? Theme::contrastRatio(rgba(nearest), rgba(ground)) : 0;
        out.append(reading);
    };
    walk(root);
    return out;
}

// What the texts show: each one's place, opacity and colour.
QList<QVariant> textState(QQuickItem* item, double opacity = 1)
{
    QList<QVariant> out;
    if (!item->isVisible())
        return out;
    opacity *= item->opacity();
    if (isText(item))
        out << ViewProbe::sceneRect(item) << opacity << item->property("color");
    for (QQuickItem* child : item->childItems())
        out += textState(child, opacity);
    return out;
}

// Waits until what fades or glides in has come to rest: the texts the same
// over six frames drawn one after another.
bool settled(ViewProbe& probe, QQuickItem* root)
{
    QList<QVariant> last;
    int same = 0;
    for (int frame = 0; frame < 400 && same < 6; ++frame) {
        if (!probe.waitForFrame())
            return false;
        const QList<QVariant> now = textState(root);
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return same >= 6;
}

struct Lowest {
    int count = 0;
    double ratio = 99;
    QString where;
};

class ScreenContrast : public ScreenWorld {
protected:
    // Measures `root` (the whole window when null) of the screen drawn now.
    void check(ViewProbe& probe, const QString& screen, QQuickItem* root = nullptr)
    {
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        ASSERT_TRUE(settled(probe, root ? root : probe.window().contentItem()));
        const QString look = Theme::isDark() ? QStringLiteral("dark") : QStringLiteral("light");
        const QList<Reading> readings =
            measure(probe, root ? root : probe.window().contentItem(), screen + QLatin1Char(' ') + look);
        EXPECT_GT(readings.size(), 0) << screen.toStdString() << " " << look.toStdString() << ": no text measured";
        for (const Reading& r : readings) {
            EXPECT_TRUE(r.drawn) << r.screen.toStdString() << ": " << r.what.toStdString() << " ("
                                 << r.role.toStdString() << ") is not drawn in its colour";
            if (!r.drawn)
                continue;
            EXPECT_GE(r.ratio, kReadable) << r.screen.toStdString() << ": " << r.what.toStdString() << " ("
                                          << r.role.toStdString() << ") reads at " << r.ratio << ":1";
            Lowest& l = table()[{r.role, look}];
            ++l.count;
            if (r.ratio < l.ratio) {
                l.ratio = r.ratio;
                l.where = r.screen + QStringLiteral(": ") + r.what;
            }
        }
    }
    static std::map<std::pair<QString, QString>, Lowest>& table()
    {
        static std::map<std::pair<QString, QString>, Lowest> t;
        return t;
    }
    static void TearDownTestSuite()
    {
        if (qEnvironmentVariableIntValue("KESTRIN_CONTRAST_FIGURES") != 1)
            return;
        std::printf("%-16s %-6s %5s %7s  %s\n", "role", "look", "texts", "lowest", "where");
        for (const auto& [key, l] : table())
            std::printf("%-16s %-6s %5d %7.2f  %s\n", qPrintable(key.first), qPrintable(key.second), l.count, l.ratio,
                        qPrintable(l.where));
    }
};

} // namespace

TEST_F(ScreenContrast, MainWindowScreensInBothLooks)
{
    for (const bool dark : {false, true}) {
        look(dark);
        for (const char* mode : {"Home", "Ask", "Search", "Reminders", "Insights"}) {
            SCOPED_TRACE(mode);
            auto window = makeWindow();
            auto probe = openWindow(*window, mode);
            if (QString(mode) == "Search") {
                ASSERT_TRUE(searchTram(*probe));
            }
            check(*probe, mode);
        }
    }
}

TEST_F(ScreenContrast, AnAnswerWithItsProposalCardsInBothLooks)
{
    for (const bool dark : {false, true}) {
        look(dark);
        auto window = makeAnsweredWindow();
        auto probe = openWindow(*window, "Ask", QSize(1300, 1400));
        ASSERT_TRUE(probe->waitFor([&] { return probe->items("proposalCard").size() == 3; }));
        check(*probe, "Ask answer");
    }
}

TEST_F(ScreenContrast, TheTourCardInBothLooks)
{
    for (const bool dark : {false, true}) {
        look(dark);
        settings.setBool("tour.done", false);
        auto window = makeWindow({"Kestrin", "--tour", "1"});
        auto probe = openWindow(*window, "Ask");
        ASSERT_TRUE(probe->waitFor([&] {
            QQuickItem* overlay = probe->item("tourOverlay");
            return overlay && overlay->opacity() >= 1.0;
        }));
        check(*probe, "Tour", probe->item("tourCard"));
    }
}

TEST_F(ScreenContrast, WelcomeSettingsAndAgentsInBothLooks)
{
    for (const bool dark : {false, true}) {
        look(dark);
        {
            store.setHasKey(false);
            auto window = makeWindow();
            auto probe = openWindow(*window, "Home");
            ASSERT_TRUE(probe->waitFor([&] { return probe->item("welcomeKeyField") != nullptr; }));
            check(*probe, "Welcome");
            store.setHasKey(true);
        }
        for (int tab = 0; tab < 6; ++tab) {
            auto probe = openSettings(tab);
            check(*probe, QStringLiteral("Settings tab %1").arg(tab));
        }
        auto agents = openAgentsPage();
        check(*agents, "Agents page");
    }
}
