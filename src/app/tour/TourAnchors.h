// Where the controls the tour talks about are: a view marks itself as the
// anchor of a step (TourAnchor.qml) while it is on screen; when two views mark
// the same step, the one marked later wins. A mark may name items beside the
// control that the card must leave uncovered too (Home's capture pills under
// its ask box). A step that points at nothing may still name what its card
// must leave uncovered (the capture hint the privacy step speaks of). The
// overlay turns the items into rectangles in its own coordinates. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace kestrin {

class TourAnchors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static TourAnchors* create(QQmlEngine*, QJSEngine*);
    static TourAnchors& instance();

    // `pointsAt` false: the card of `step` only keeps clear of `item`.
    Q_INVOKABLE void mark(int step, QQuickItem* item, bool pointsAt = true);
    // Adds `beside` to what the card of `step` must not cover either, while
    // `item` is the step's anchor.
    Q_INVOKABLE void keepClear(int step, QQuickItem* item, QQuickItem* beside);
    Q_INVOKABLE void unmark(int step, QQuickItem* item);
    // The item marked last for `step` that is still there, or null.
    Q_INVOKABLE QQuickItem* anchorOf(int step) const;
    // What the card must leave uncovered beside that item (those still there).
    Q_INVOKABLE QObjectList keepClearOf(int step) const;
    // What the card of `step` keeps clear of where it points at nothing.
    Q_INVOKABLE QObjectList clearOf(int step) const;

Q_SIGNALS:
    void changed();

private:
    TourAnchors() = default;

    struct Entry {
        int step;
        QPointer<QQuickItem> item;
        QList<QPointer<QQuickItem>> keepClear;
        bool pointsAt = true;
    };
    const Entry* entryOf(int step) const;
    QList<Entry> entries_;
};

} // namespace kestrin
