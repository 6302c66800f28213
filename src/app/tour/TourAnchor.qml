// Marks its parent as the control a tour step points at, while it is there:
// `TourAnchor { step: 0 }` inside the control.
import QtQuick
import Kestrin

Item {
    id: root
    property int step: -1
    property Item target: parent

    visible: false
    Component.onCompleted: TourAnchors.mark(step, target)
    Component.onDestruction: TourAnchors.unmark(step, target)
}
