// The main window's drop target: what a drop onto the window offers, read
// from the platform's drop itself. The window's DropArea decides whether a
// drag is taken (an inner drop area of a screen comes first, and drags that
// start inside the application are left to their own targets) and shows the
// overlay; a DropArea only sees addresses and text, so the items, pictures
// included, are read here from the drop's QMimeData as it reaches the window.
//
//   readonly property WindowDrops drops: root.model.makeDrops(root)
//   Binding { target: root.drops; property: "window"; value: root.Window.window }
//   DropArea { onDropped: (drop) => { drop.accept(); root.drops.take() } }
#pragma once

#include "capture/CaptureInput.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kestrin {

class WindowState;

class WindowDrops : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model.")
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    // Drops open the new-note sheet of `state`'s window.
    explicit WindowDrops(WindowState& state, QObject* parent = nullptr);
    ~WindowDrops() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);

    // Hands the items of the drop the window is delivering now to the
    // window's state, which opens the new-note sheet with the first that gives a capture.
    Q_INVOKABLE void take();

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowState& state_;
    QPointer<QQuickWindow> window_;
    // The items of the last drop seen, until they are taken.
    QList<CaptureProvider> dropped_;
};

} // namespace kestrin
