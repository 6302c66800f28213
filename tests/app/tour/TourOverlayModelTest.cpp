// The tour card: where it sits beside its anchor, and what each step says.
#include "app/tour/TourOverlayModel.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(TourOverlayModel, CardPlacementBelowAboveLeftRightOrCentred)
{
    struct Case {
        std::optional<QRectF> anchor;
        QSizeF window;
        double cardHeight;
        QPointF centre;
    };
    const QSizeF w(1200, 800);
    const Case cases[] = {
        {QRectF(300, 100, 600, 60), w, 200, {600, 280}}, // room below
        {QRectF(300, 700, 600, 60), w, 200, {600, 580}}, // at the bottom: above
        {QRectF(800, 0, 400, 800), w, 200, {596, 140}},  // tall pane: to its left
        {std::nullopt, w, 200, {600, 320}},              // no anchor: centred, never clamped
        {std::nullopt, QSizeF(300, 200), 200, {150, 80}},
        {QRectF(0, 0, 100, 800), w, 200, {304, 140}},                   // at the left edge: to its right
        {QRectF(300, 100, 600, 60), QSizeF(380, 800), 200, {184, 280}}, // narrower than 392: right margin wins
        {QRectF(300, 580, 600, 0), w, 200, {600, 460}},                 // exactly no room below (strict): above
        {QRectF(300, 220, 600, 360), w, 300, {196, 410}},               // no room either side: left, clamped inside
        {QRectF(300, 100, 600, 480), w, 200, {600, 684}}, // tall: under it, over no more than the ring's margin
    };
    for (const Case& c : cases) {
        const QPointF p = TourOverlayModel::cardPosition(c.anchor, c.window, c.cardHeight);
        EXPECT_DOUBLE_EQ(p.x(), c.centre.x())
            << (c.anchor ? c.anchor->x() : -1) << "," << (c.anchor ? c.anchor->y() : -1);
        EXPECT_DOUBLE_EQ(p.y(), c.centre.y())
            << (c.anchor ? c.anchor->x() : -1) << "," << (c.anchor ? c.anchor->y() : -1);
    }
}

TEST(TourOverlayModel, StepsCountersAndTheEndOfTheTour)
{
    TourOverlayModel tour;
    EXPECT_EQ(tour.counter(), "");
    for (const int bad : {-2, 5, 6})
        EXPECT_FALSE(TourOverlayModel::stepFrom(bad).has_value());
    tour.setStep(0);
    EXPECT_EQ(tour.counter(), "1 of 5");
    EXPECT_EQ(tour.title(), "Ask in plain language");
    EXPECT_TRUE(tour.first());
    EXPECT_EQ(tour.previousStep(), 0);
    EXPECT_EQ(tour.nextStep(), 1);
    tour.setStep(4);
    EXPECT_EQ(tour.counter(), "5 of 5");
    EXPECT_EQ(tour.title(), "Your passwords stay yours");
    EXPECT_TRUE(tour.last());
    EXPECT_EQ(tour.nextStep(), -1);
    tour.setStep(9);
    EXPECT_EQ(tour.step(), -1);
    EXPECT_EQ(tour.title(), "");
}

} // namespace
} // namespace kestrin
