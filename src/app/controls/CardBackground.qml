// A card's background: fill, outline and (in the system look) a soft shadow.
import QtQuick
import Kestrin

Item {
    id: root
    property bool hover: false
    property real radius: 12
    readonly property real corner: Theme.cardRadius(radius)

    Rectangle { // shadow: black at 0.06, 2 points down
        visible: Theme.systemLook
        width: parent.width
        height: parent.height
        y: Theme.spaceXXS
        radius: root.corner
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        anchors.fill: parent
        radius: root.corner
        color: root.hover ? Theme.hoverFill : Theme.cardFill
        border.width: Theme.systemLook ? 0.5 : 1
        border.color: Theme.systemLook ? Theme.withAlpha(Theme.separator, 0.5) : Theme.separator
    }
}
