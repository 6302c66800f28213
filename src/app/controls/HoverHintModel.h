// When a hover hint shows: 0.35 s after the pointer came onto its control,
// if it is still there; at once hidden when the pointer leaves. Every entry
// starts its own wait, which is never cancelled: leaving and coming back
// within the wait shows the hint when the first wait ends.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestrin {

class HoverHintModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoveringChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    static constexpr int kDelayMs = 350;

    using QObject::QObject;

    bool hovering() const { return hovering_; }
    bool shown() const { return shown_; }

    // The pointer entered (true) or left (false) the control.
    Q_INVOKABLE void setHovering(bool on);

Q_SIGNALS:
    void hoveringChanged();
    void shownChanged();

private:
    void setShown(bool on);

    bool hovering_ = false;
    bool shown_ = false;
};

} // namespace kestrin
