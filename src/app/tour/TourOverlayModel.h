// The onboarding tour's card: what the card of each step says, and where it
// sits beside the control the step talks about (below it when there is room,
// else above, else beside it; centred when no control reported itself).
// The main window owns the step; the overlay reads and moves it.
#pragma once

#include "app/shell/TourStep.h"

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kestrin {

class TourOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The step's raw value, -1 while the tour is not showing.
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QString counter READ counter NOTIFY stepChanged)
    Q_PROPERTY(QString title READ title NOTIFY stepChanged)
    Q_PROPERTY(QString text READ text NOTIFY stepChanged)
    // The window's wide layout, with its side pane; the narrow one has none.
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY stepChanged)
    Q_PROPERTY(bool first READ first NOTIFY stepChanged)
    Q_PROPERTY(bool last READ last NOTIFY stepChanged)

public:
    static constexpr int kStepCount = 5;
    static constexpr double kCardWidth = 360;

    explicit TourOverlayModel(QObject* parent = nullptr) : QObject(parent) {}

    // The step of a raw value: 0 to 4, nothing for any other number.
    static std::optional<TourStep> stepFrom(int value);
    static QString titleOf(TourStep step);
    static QString textOf(TourStep step, bool wide = true);
    // Whether the step points at a control in this layout (the side pane
    // is only there in the wide one).
    static bool anchored(TourStep step, bool wide);

    // The card's centre in an overlay of `size`, for a card `cardHeight` tall.
    // `keepClear` is the anchor with what belongs beside it (the anchor alone
    // when not given): the card goes beside all of it, the ring round the
    // anchor only.
    static QPointF cardPosition(const std::optional<QRectF>& anchor, QSizeF size, double cardHeight,
                                const std::optional<QRectF>& keepClear = std::nullopt);
    // The ring round `anchor`, kept inside the overlay on each side the
    // anchor is inside it (a control in the toolbar above keeps its ring's top).
    static QRectF ringRect(const QRectF& anchor, QSizeF size);
    // Keeps a card centred at `centre` 16 points inside the overlay.
    static QPointF clampCard(QPointF centre, QSizeF size, double cardHeight);

    // For the view: an invalid rectangle stands for no anchor.
    Q_INVOKABLE QPointF position(const QRectF& anchor, const QRectF& keepClear, double width, double height,
                                 double cardHeight) const;
    Q_INVOKABLE QRectF ring(const QRectF& anchor, double width, double height) const
    {
        return ringRect(anchor, QSizeF(width, height));
    }
    // The step after and before the current one; -1 past the last.
    Q_INVOKABLE int nextStep() const { return step_ >= 0 && step_ + 1 < kStepCount ? step_ + 1 : -1; }
    Q_INVOKABLE int previousStep() const { return step_ > 0 ? step_ - 1 : step_; }

    int step() const { return step_; }
    void setStep(int value);
    QString counter() const;
    QString title() const;
    QString text() const;
    bool wide() const { return wide_; }
    void setWide(bool on);
    Q_INVOKABLE bool stepAnchored() const;
    bool first() const { return step_ == 0; }
    bool last() const { return step_ == kStepCount - 1; }

Q_SIGNALS:
    void stepChanged();

private:
    int step_ = -1;
    bool wide_ = true;
};

} // namespace kestrin
