// Marks its parent as the control a tour step points at, while it is there:
// `TourAnchor { step: 0 }` inside the control. `keepClear` names items beside
// it that the step's card must not cover either. With `pointsAt: false` the
// step points at nothing and its card only keeps clear of the target.
import QtQuick
import Kestrin

Item {
    id: root
    property int step: -1
    property Item target: parent
    property list<Item> keepClear
    property bool pointsAt: true

    visible: false
    Component.onCompleted: {
        TourAnchors.mark(step, target, pointsAt)
        for (let i = 0; i < keepClear.length; ++i)
            TourAnchors.keepClear(step, target, keepClear[i])
    }
    Component.onDestruction: TourAnchors.unmark(step, target)
}
