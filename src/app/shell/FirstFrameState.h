// The first-frame gate as views see it: FirstFrame.drawn is false while the
// first main window has yet to draw, so parts that are not in that frame
// wait for it (in programs that never hold the gate, such as the tests, it
// is always true and they load at once).
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestrin {

class FirstFrameState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FirstFrame)
    QML_SINGLETON
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)

public:
    static FirstFrameState& shared();
    static FirstFrameState* create(QQmlEngine*, QJSEngine*);

    bool drawn() const { return drawn_; }
    void setDrawn(bool drawn);

Q_SIGNALS:
    void drawnChanged();

private:
    // Private: the views' engines must all reach the one from create().
    FirstFrameState() = default;

    bool drawn_ = true;
};

} // namespace kestrin
