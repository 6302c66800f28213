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
        {QRectF(800, 0, 400, 800), w, 200, {596, 400}},  // tall pane: to its left, level with its middle
        {std::nullopt, w, 200, {600, 400}},              // no anchor: centred, never clamped
        {std::nullopt, QSizeF(300, 200), 200, {150, 100}},
        {QRectF(0, 0, 100, 800), w, 200, {304, 400}},                   // at the left edge: to its right
        {QRectF(300, 100, 600, 60), QSizeF(380, 800), 200, {184, 280}}, // narrower than 392: right margin wins
        {QRectF(300, 580, 600, 0), w, 200, {600, 460}},                 // exactly no room below (strict): above
        {QRectF(300, 220, 600, 360), w, 300, {196, 400}},               // no room either side: left, clamped inside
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

TEST(TourOverlayModel, TheCardLeavesWhatIsBesideTheControlUncoveredToo)
{
    const QSizeF w(1200, 800);
    const QRectF field(300, 100, 600, 60);
    // Pills and a hint under the field: the card goes under them, not over them.
    const QRectF pills(400, 176, 400, 80);
    const QPointF below = TourOverlayModel::cardPosition(field, w, 200, pills);
    EXPECT_DOUBLE_EQ(below.x(), 600);
    EXPECT_DOUBLE_EQ(below.y(), 256 + 20 + 100);
    // Nothing beside it: right under the field.
    EXPECT_DOUBLE_EQ(TourOverlayModel::cardPosition(field, w, 200).y(), 280);
    // A list down to the bottom: the card goes above the field instead.
    const QPointF above = TourOverlayModel::cardPosition(QRectF(300, 400, 600, 60), w, 200, QRectF(300, 470, 600, 330));
    EXPECT_DOUBLE_EQ(above.y(), 400 - 20 - 100);

    // A step that points at nothing: centred, unless that covers what it
    // keeps clear of (Home's capture hint); then under it.
    const QRectF farHint(400, 40, 400, 20);
    EXPECT_EQ(TourOverlayModel::cardPosition(std::nullopt, w, 240, farHint), QPointF(600, 400));
    const QRectF hint(436, 305, 428, 17);
    EXPECT_EQ(TourOverlayModel::cardPosition(std::nullopt, w, 240, hint), QPointF(650, 322 + 20 + 120));
}

TEST(TourOverlayModel, TheRingStaysInsideTheWindowOnEachSideItsControlIsInside)
{
    const QSizeF w(1300, 748);
    const struct {
        const char* what;
        QRectF anchor;
        QRectF ring;
    } cases[] = {
        {"a field in the middle", {100, 100, 600, 50}, {94, 94, 612, 62}},
        {"the side pane flush with the top, right and bottom", {878, 0, 422, 748}, {872, 1, 427, 746}},
        {"a pane flush with the left", {0, 0, 300, 748}, {1, 1, 305, 746}},
        {"a toolbar control above the content keeps its ring's top", {1240, -44, 46, 30}, {1234, -50, 58, 42}},
        {"a toolbar control at the right edge", {1250, -44, 50, 30}, {1244, -50, 55, 42}},
    };
    for (const auto& c : cases) {
        const QRectF r = TourOverlayModel::ringRect(c.anchor, w);
        EXPECT_EQ(r, c.ring) << c.what << ": " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        const QRectF window(QPointF(0, 0), w);
        if (window.contains(c.anchor)) {
            EXPECT_TRUE(window.contains(r)) << c.what;
        }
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
