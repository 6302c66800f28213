// The main window's drop target: what a drop onto the window offers, read
// from the platform's drop itself. The window's DropArea decides whether a
// drag is taken (an inner drop area of a screen comes first, and drags that
// start inside the application are left to their own targets) and shows the
// overlay; a DropArea only sees addresses and text, so the items, pictures
// included, are read here from the drop's QMimeData as it reaches the window.
//
//   WindowDrops { id: drops; window: root.Window.window; model: root.model }
//   DropArea { onDropped: (drop) => { drop.accept(); drops.take() } }
#pragma once

#include "app/shell/MainWindowModel.h"
#include "capture/CaptureInput.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

namespace kestrin {

class WindowDrops : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(kestrin::MainWindowModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit WindowDrops(QObject* parent = nullptr);
    ~WindowDrops() override;

    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    MainWindowModel* model() const { return model_; }
    void setModel(MainWindowModel* model);

    // Hands the items of the drop the window is delivering now to the model,
    // which opens the new-note sheet with the first that gives a capture.
    Q_INVOKABLE void take();

Q_SIGNALS:
    void windowChanged();
    void modelChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    QPointer<MainWindowModel> model_;
    // The items of the last drop seen, until they are taken.
    QList<CaptureProvider> dropped_;
};

} // namespace kestrin
