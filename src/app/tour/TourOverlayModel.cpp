/*
 * Holds which tour step is shown and whether the window is wide, and derives the card's texts and
 * counter from the two. Separately, it works out from rectangles where the card and the ring
 * around a control go. The geometry depends only on its arguments, so the caller passes in fresh
 * rectangles whenever the layout changes. All points for the card are its centre, not its corner.
 */
#include "app/tour/TourOverlayModel.h"

#include <algorithm>

namespace kestrin {

// Guards the cast to the enum: a value outside the range, such as the -1 that stands for no step,
// gives nothing.
std::optional<TourStep> TourOverlayModel::stepFrom(int value)
{
    if (value < 0 || value >= kStepCount)
        return std::nullopt;
    return TourStep(value);
}

QString TourOverlayModel::titleOf(TourStep step)
{
    switch (step) {
    case TourStep::ask: return QStringLiteral("Ask in plain language");
    case TourStep::sidebar: return QStringLiteral("See where answers come from");
    case TourStep::newNote: return QStringLiteral("Capture new notes");
    case TourStep::search: return QStringLiteral("Or just search");
    case TourStep::privacy: return QStringLiteral("Your passwords stay yours");
    }
    return {};
}

QString TourOverlayModel::textOf(TourStep step, bool wide)
{
    // Without the side pane, the sources are the cards under each answer.
    if (step == TourStep::sidebar && !wide)
        return QStringLiteral("The cards under each answer are the notes it came from. Click one to read it or edit "
                              "it.");
    switch (step) {
    case TourStep::ask:
        return QStringLiteral("Ask what you decided, what keeps coming up in your ideas, or for every link you saved "
                              "about something. Answers cite the notes they came from.");
    case TourStep::sidebar:
        return QStringLiteral("This side shows the notes behind each answer. Click one to read it or edit it.");
    case TourStep::newNote:
        return QStringLiteral("The pencil at the top right writes a new note (Ctrl+Shift+N); its menu also dictates "
                              "one or makes one from what you copied. The AI tidies it up and suggests a folder, and "
                              "nothing is saved until you approve it.");
    case TourStep::search:
        return QStringLiteral("Switch to Search (Ctrl+2) for instant keyword and meaning search across all your "
                              "notes. It runs on this computer.");
    case TourStep::privacy:
        return QStringLiteral("Passwords, keys and card numbers in your notes are masked before anything reaches the "
                              "AI. A window capture is sent as a picture, so passwords on screen in it can't be "
                              "masked. You can hide whole folders in Settings \u2192 Agents.");
    }
    return {};
}

// Returns the card's centre. With a control at hand, four places are tried in order, each first
// pushed inside the window, which may move the card back over the control; that is why the overlap
// is measured after clamping.
QPointF TourOverlayModel::cardPosition(const std::optional<QRectF>& anchor, QSizeF size, double cardHeight,
                                       const std::optional<QRectF>& keepClear)
{
    const double w = size.width();
    const double h = size.height();
    if (!anchor) {
        // In the middle, unless that covers what the step keeps clear of:
        // then placed beside it as beside a control.
        const QPointF middle(w * 0.5, h * 0.5);
        const QRectF card(middle.x() - kCardWidth / 2, middle.y() - cardHeight / 2, kCardWidth, cardHeight);
        if (!keepClear || !card.intersects(keepClear->adjusted(-8, -8, 8, 8)))
            return middle;
        // Here the area to keep clear takes the anchor's part. It is set at this point, so the
        // call goes on to the placing code below and does not come back here.
        return cardPosition(keepClear, size, cardHeight);
    }
    // The control and what lies beside it are treated as one rectangle, so the card avoids both
    // and any space between them.
    const QRectF a = keepClear ? keepClear->united(*anchor) : *anchor;
    // Below, above, to the left, to the right: the first place where the card,
    // kept inside the window, leaves the control and its ring uncovered; else
    // the place that covers least of it (the earlier of equals). Beside a
    // tall control the card sits level with its middle, clear of what is
    // above and below it.
    const QPointF places[] = {
        {a.center().x(), a.bottom() + 20 + cardHeight / 2},
        {a.center().x(), a.top() - 20 - cardHeight / 2},
        {a.left() - 24 - kCardWidth / 2, a.center().y()},
        {a.right() + 24 + kCardWidth / 2, a.center().y()},
    };
    // The ring's 8 pixels are less than the gaps of 20 and 24 used above. With a control ending at
    // 100 and a card 200 high, the centre below is 220, the card's top is 120 and the ring ends at
    // 108.
    const QRectF ring = a.adjusted(-8, -8, 8, 8);
    QPointF best;
    // Negative means no place has been measured yet, so the first one is taken whatever it covers.
    double least = -1;
    for (const QPointF& place : places) {
        const QPointF centre = clampCard(place, size, cardHeight);
        const QRectF card(centre.x() - kCardWidth / 2, centre.y() - cardHeight / 2, kCardWidth, cardHeight);
        const QRectF covered = card.intersected(ring);
        const double area = covered.isEmpty() ? 0 : covered.width() * covered.height();
        if (area == 0)
            return centre;
        if (least < 0 || area < least) {
            least = area;
            best = centre;
        }
    }
    return best;
}

// The ring lies 6 pixels outside the control and is pulled in to 1 pixel from the window's edge. A
// control starting at 0 gets a ring from 1 instead of -6. A side where the control itself already
// reaches past the window is left unadjusted.
QRectF TourOverlayModel::ringRect(const QRectF& anchor, QSizeF size)
{
    constexpr double kGap = 6;
    constexpr double kEdge = 1;
    QRectF r = anchor.adjusted(-kGap, -kGap, kGap, kGap);
    // A control flush with the window's edge would have its ring cut there.
    if (anchor.left() >= 0)
        r.setLeft(std::max(r.left(), kEdge));
    if (anchor.top() >= 0)
        r.setTop(std::max(r.top(), kEdge));
    if (anchor.right() <= size.width())
        r.setRight(std::min(r.right(), size.width() - kEdge));
    if (anchor.bottom() <= size.height())
        r.setBottom(std::min(r.bottom(), size.height() - kEdge));
    return r;
}

// Keeps a margin of 16 around the card. For a card 200 high in a window 600 high, the centre stays
// between 116 and 484; in a window only 200 high it becomes 84, so the card's top is cut off by
// 16.
QPointF TourOverlayModel::clampCard(QPointF centre, QSizeF size, double cardHeight)
{
    const double half = kCardWidth / 2 + 16;
    // The upper bounds last: in a window too small for the card, the right
    // and bottom margins win.
    const double x = std::min(size.width() - half, std::max(centre.x(), half));
    const double y = std::min(size.height() - cardHeight / 2 - 16, std::max(centre.y(), cardHeight / 2 + 16));
    return {x, y};
}

QPointF TourOverlayModel::position(const QRectF& anchor, const QRectF& keepClear, double width, double height,
                                   double cardHeight) const
{
    // A rectangle without positive width and height counts as absent, which lets callers pass an
    // empty one for a step that has no control.
    const std::optional<QRectF> a = anchor.isValid() ? std::optional<QRectF>(anchor) : std::nullopt;
    const std::optional<QRectF> clear = keepClear.isValid() ? std::optional<QRectF>(keepClear) : std::nullopt;
    return cardPosition(a, QSizeF(width, height), cardHeight, clear);
}

void TourOverlayModel::setStep(int value)
{
    // Every value out of range is folded into -1, so two different invalid values in a row emit no
    // second signal.
    const int step = stepFrom(value) ? value : -1;
    if (step == step_)
        return;
    step_ = step;
    Q_EMIT stepChanged();
}

QString TourOverlayModel::counter() const
{
    // Steps count from 0 but are shown from 1, so step 0 reads as "1 of" the total.
    return step_ < 0 ? QString() : QStringLiteral("%1 of %2").arg(step_ + 1).arg(kStepCount);
}

QString TourOverlayModel::title() const
{
    const std::optional<TourStep> s = stepFrom(step_);
    return s ? titleOf(*s) : QString();
}

QString TourOverlayModel::text() const
{
    const std::optional<TourStep> s = stepFrom(step_);
    return s ? textOf(*s, wide_) : QString();
}

// Only the sidebar step depends on the width: in a narrow window it has no control to point at,
// matching the other wording textOf picks for it.
bool TourOverlayModel::anchored(TourStep step, bool wide) { return step != TourStep::sidebar || wide; }

bool TourOverlayModel::stepAnchored() const
{
    const std::optional<TourStep> s = stepFrom(step_);
    return s && anchored(*s, wide_);
}

void TourOverlayModel::setWide(bool on)
{
    if (wide_ == on)
        return;
    wide_ = on;
    // The step is the same, but its text and whether it is anchored depend on the width, so
    // readers must fetch them again.
    Q_EMIT stepChanged();
}

} // namespace kestrin
