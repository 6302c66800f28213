// The tour's first step over the Ask screen, drawn off screen: the card sits
// under the question field with a ring round it, the backdrop dims the
// window, and the buttons move through the tour or end it.
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/HoldStill.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "support/TestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class TourView : public ::testing::Test {
protected:
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    MainWindowModel window{store, history, settings, {"Kestrin", "--tour", "1"}};
};

} // namespace

TEST_F(TourView, TheFirstStepPointsAtTheQuestionField)
{
    window.setModeName("Ask");
    ASSERT_EQ(window.tourStepValue(), 0);
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    // The overlay fades in and its card glides to the field.
    ASSERT_TRUE(probe.waitFor([&] {
        return probe.item("tourOverlay")->opacity() >= 1.0
               && std::abs(ViewProbe::sceneRect(probe.item("tourCard")).top()
                           - ViewProbe::sceneRect(probe.item("askInputBar")).bottom() - 20)
                      < 1;
    }));

    QQuickItem* field = probe.item("askInputBar");
    QQuickItem* card = probe.item("tourCard");
    QQuickItem* ring = probe.item("tourRing");
    ASSERT_TRUE(field && card && ring);
    EXPECT_EQ(ViewProbe::text(probe.item("tourCounter")), "1 of 5");
    EXPECT_EQ(ViewProbe::text(probe.item("tourTitle")), "Ask in plain language");
    EXPECT_FALSE(ViewProbe::shows(probe.item("tourBack"))) << "no Back on the first step";
    EXPECT_EQ(ViewProbe::text(probe.item("tourNext")), "Next");

    ASSERT_TRUE(waitForStill(probe, {card, ring}));
    const QRectF f = ViewProbe::sceneRect(field);
    const QRectF c = ViewProbe::sceneRect(card);
    const QRectF r = ViewProbe::sceneRect(ring);
    EXPECT_DOUBLE_EQ(c.width(), 360);
    EXPECT_NEAR(c.top(), f.bottom() + 20, 1) << "20 points under the field";
    EXPECT_NEAR(c.center().x(), f.center().x(), 1);
    EXPECT_TRUE(ViewProbe::shows(ring));
    EXPECT_NEAR(r.left(), f.left() - 6, 1);
    EXPECT_NEAR(r.width(), f.width() + 12, 1);

    // The backdrop dims the page: a corner far from the card is darker than
    // the window's background.
    const QImage corner = probe.grab(QRectF(4, 700, 8, 8));
    const QColor dimmed = corner.pixelColor(4, 4);
    window.finishTour();
    ASSERT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("tourOverlay")); }));
    const QColor plain = probe.grab(QRectF(4, 700, 8, 8)).pixelColor(4, 4);
    EXPECT_LT(dimmed.lightness(), plain.lightness() - 10);
    EXPECT_FALSE(ViewProbe::shows(card));
    EXPECT_TRUE(window.tourDone());
}

// The dimming shows in the dark look too, where a light shade of black over
// a near-black window would change nothing a person can see.
TEST_F(TourView, TheBackdropDimsTheWindowInBothLooks)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Theme::setForcedDark(dark);
        QmlTheme::shared().appearanceChanged();
        MainWindowModel model(store, history, settings, {"Kestrin", "--tour", "1"});
        model.setModeName("Ask");
        ViewProbe probe("MainLayout.qml", modelProperty(&model), QSize(1200, 800));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        ASSERT_TRUE(probe.waitFor([&] { return probe.item("tourOverlay")->opacity() >= 1.0; }));
        const QColor dimmed = probe.grab(QRectF(4, 700, 8, 8)).pixelColor(4, 4);
        model.finishTour();
        ASSERT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("tourOverlay")); }));
        const QColor plain = probe.grab(QRectF(4, 700, 8, 8)).pixelColor(4, 4);
        EXPECT_LT(dimmed.lightness(), plain.lightness() - 10)
            << dimmed.name().toStdString() << " over " << plain.name().toStdString();
    }
    Theme::setForcedDark(std::nullopt);
    QmlTheme::shared().appearanceChanged();
}

TEST_F(TourView, NextBackAndDoneMoveThroughTheSteps)
{
    window.setModeName("Ask");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* next = probe.item("tourNext");
    ASSERT_TRUE(next);
    QMetaObject::invokeMethod(next, "clicked");
    probe.waitForFrame();
    EXPECT_EQ(window.tourStepValue(), 1);
    EXPECT_TRUE(ViewProbe::shows(probe.item("tourBack")));
    QMetaObject::invokeMethod(probe.item("tourBack"), "clicked");
    EXPECT_EQ(window.tourStepValue(), 0);

    // Steps without an anchor sit in the window's middle without a ring.
    window.setTourStepValue(3);
    // The card glides there: wait for it to arrive.
    waitUntil(
        [&] {
            const QPointF at = ViewProbe::sceneRect(probe.item("tourCard")).center();
            return std::abs(at.x() - 600) < 1 && std::abs(at.y() - 400) < 1;
        },
        5000);
    const QRectF c = ViewProbe::sceneRect(probe.item("tourCard"));
    EXPECT_NEAR(c.center().x(), 600, 1);
    EXPECT_NEAR(c.center().y(), 400, 1);
    EXPECT_FALSE(ViewProbe::shows(probe.item("tourRing")));

    window.setTourStepValue(4);
    probe.waitForFrame();
    EXPECT_EQ(ViewProbe::text(probe.item("tourNext")), "Done");
    QMetaObject::invokeMethod(probe.item("tourNext"), "clicked");
    EXPECT_EQ(window.tourStepValue(), -1);
    EXPECT_TRUE(window.tourDone());
}

// Step 2 rings the side pane and sets its card to the pane's left; a tour
// started from Help → Show Tour while the question field has the keyboard
// still moves on with Return; the card's shadow is soft (it fades out).
TEST_F(TourView, TheSecondStepPointsAtTheSidePaneAndReturnMovesOn)
{
    window.finishTour();
    window.setModeName("Ask");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* field = probe.item("askField");
    ASSERT_TRUE(field);
    field->forceActiveFocus();
    probe.waitForFrame();

    AppNotifications::shared().postShowTour();
    ASSERT_TRUE(waitUntil([&] { return window.tourStepValue() == 0; }, 3000));
    probe.waitForFrame();
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_EQ(window.tourStepValue(), 1) << "Return moves on";

    QQuickItem* pane = probe.item("contextPane");
    QQuickItem* ring = probe.item("tourRing");
    QQuickItem* card = probe.item("tourCard");
    ASSERT_TRUE(pane && ring && card);
    // Ring and card glide to the pane: wait for them to arrive.
    waitUntil(
        [&] {
            return std::abs(ViewProbe::sceneRect(card).right() - (ViewProbe::sceneRect(pane).left() - 24)) < 1
                   && std::abs(ViewProbe::sceneRect(ring).left() - (ViewProbe::sceneRect(pane).left() - 6)) < 1;
        },
        5000);
    ASSERT_TRUE(waitForStill(probe, {card, ring}));
    const QRectF a = ViewProbe::sceneRect(pane);
    const QRectF r = ViewProbe::sceneRect(ring);
    const QRectF c = ViewProbe::sceneRect(card);
    EXPECT_TRUE(ViewProbe::shows(ring));
    EXPECT_NEAR(r.left(), a.left() - 6, 1);
    // The pane runs the window's whole height: its ring is kept inside the window.
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), 800);
    EXPECT_LE(r.top(), std::max(a.top(), 0.0) + 1);
    EXPECT_GE(r.bottom(), std::min(a.bottom(), 800.0) - 1);
    EXPECT_NEAR(c.right(), a.left() - 24, 1) << "the card sits left of the tall pane";
    EXPECT_NEAR(c.center().y(), a.center().y(), 1) << "level with the pane's middle";

    // Below the card the shadow fades out gradually: no hard edge.
    const QImage below = probe.grab(QRectF(c.center().x(), c.bottom(), 1, 40));
    auto lightness = [&](int y) { return below.pixelColor(0, int(y * below.devicePixelRatio())).lightness(); };
    EXPECT_LT(lightness(2), lightness(8));
    EXPECT_LT(lightness(8), lightness(16));
    EXPECT_LE(lightness(16), lightness(38));
}

// Steps 3 and 4 ring the toolbar controls they name (the pencil, the Search
// segment), and in a window without the side pane step 2 neither rings an
// empty strip nor speaks of a side.
TEST_F(TourView, StepsRingTheControlsTheyNameAndANarrowWindowHasNoSidePaneStep)
{
    ScopedEnv env;
    env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
    settings.setBool("onboarding.agents.done", true);
    store.setHasKey(true);
    window.setModeName("Ask");
    window.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    ASSERT_TRUE(waitUntil([&] { return probe.item("tourRing") && probe.item("newNoteButton"); }, 10000));
    QQuickItem* ring = probe.item("tourRing");
    auto ringAround = [&](QQuickItem* control) {
        const QRectF r = ViewProbe::sceneRect(ring);
        const QRectF c = ViewProbe::sceneRect(control);
        return ViewProbe::shows(ring) && std::abs(r.left() - (c.left() - 6)) < 1
               && std::abs(r.top() - (c.top() - 6)) < 1 && std::abs(r.width() - (c.width() + 12)) < 1;
    };
    window.setTourStepValue(2);
    EXPECT_TRUE(waitUntil([&] { return ringAround(probe.item("newNoteButton")); }, 3000)) << where(ring);
    window.setTourStepValue(3);
    QQuickItem* search = nullptr;
    for (QQuickItem* s : probe.items("modeSegment"))
        if (s->property("modelData").toString() == "Search")
            search = s;
    ASSERT_TRUE(search);
    EXPECT_TRUE(waitUntil([&] { return ringAround(search); }, 3000)) << where(ring);

    // Narrow: no side pane, so step 2 is centred, unringed, and says where
    // the sources are instead.
    probe.resize(QSize(1000, 700));
    ASSERT_FALSE(window.wide());
    window.setTourStepValue(1);
    ASSERT_TRUE(waitForStill(probe, {probe.item("tourCard")}));
    EXPECT_FALSE(ViewProbe::shows(ring)) << where(ring);
    const QString text = ViewProbe::text(probe.item("tourText"));
    EXPECT_FALSE(text.contains("side")) << text.toStdString();
    EXPECT_TRUE(text.contains("under each answer")) << text.toStdString();
    const QRectF card = ViewProbe::sceneRect(probe.item("tourCard"));
    EXPECT_NEAR(card.center().x(), 500, 1);
}

// The tour stays on the screen it explains: switched to Search mid-tour, the
// card and the backdrop leave the results uncovered and the keyboard on
// Search's field; back on Ask, the same step shows again where it was.
TEST_F(TourView, TheTourStaysOnTheScreenItExplains)
{
    window.setModeName("Ask");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    window.setTourStepValue(2);
    QQuickItem* card = probe.item("tourCard");
    ASSERT_TRUE(card);
    ASSERT_TRUE(probe.waitFor([&] { return probe.item("tourOverlay")->opacity() >= 1.0; }));
    ASSERT_TRUE(waitForStill(probe, {card}));
    const QRectF onAsk = ViewProbe::sceneRect(card);
    EXPECT_EQ(ViewProbe::text(probe.item("tourCounter")), "3 of 5");

    window.setModeName("Search");
    EXPECT_TRUE(probe.waitFor([&] { return !ViewProbe::shows(probe.item("tourOverlay")); }))
        << "the card followed onto Search at " << where(card);
    EXPECT_FALSE(ViewProbe::shows(probe.item("tourBackdrop")));
    EXPECT_EQ(window.tourStepValue(), 2) << "the tour waits, not ended";
    QQuickItem* field = probe.item("searchField");
    ASSERT_TRUE(field);
    EXPECT_TRUE(probe.waitFor([&] { return field->hasActiveFocus(); })) << "the card kept the keyboard";

    window.setModeName("Ask");
    ASSERT_TRUE(probe.waitFor([&] { return probe.item("tourOverlay")->opacity() >= 1.0; }));
    ASSERT_TRUE(waitForStill(probe, {card}));
    EXPECT_TRUE(ViewProbe::shows(card));
    EXPECT_EQ(ViewProbe::text(probe.item("tourCounter")), "3 of 5");
    EXPECT_NEAR(ViewProbe::sceneRect(card).top(), onAsk.top(), 1);
    EXPECT_NEAR(ViewProbe::sceneRect(card).left(), onAsk.left(), 1);
    EXPECT_TRUE(card->hasActiveFocus());
}
