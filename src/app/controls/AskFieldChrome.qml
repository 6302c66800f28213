// The frame of an ask field (Home's ask box, the Ask screen's input): a
// rounded surface with a hairline outline, the focus ring while the field
// has the keyboard, and a soft shadow.
import QtQuick
import Kestrin

Item {
    id: root
    property real radius: 22
    property bool focused: false
    default property alias content: slot.data
    readonly property real corner: Math.min(20, Theme.systemLook ? radius : Theme.cardRadius(radius))

    Rectangle { // shadow: black at 6%, 3 points down
        width: parent.width
        height: parent.height
        y: Theme.spaceXXS + 1
        radius: root.corner
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        objectName: "askChrome"
        anchors.fill: parent
        radius: root.corner
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator
        FocusRing { target: null; shown: root.focused; inset: 0; corner: root.corner }
    }
    Item {
        id: slot
        anchors.fill: parent
    }
}
