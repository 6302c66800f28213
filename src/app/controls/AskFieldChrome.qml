// The frame of an ask field (Home's ask box, the Ask screen's input, the
// search field): a rounded surface over a faint shadow, outlined in the
// separator colour, or in the accent colour 2 points wide while focused.
import QtQuick
import Kestrin

Item {
    id: root
    property bool focused: false
    property real radius: 22
    readonly property real corner: Math.min(20, Theme.cardRadius(radius))

    Rectangle { // shadow: black at 0.06
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.bottomMargin: -2
        radius: root.corner
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        objectName: "askFieldFrame"
        anchors.fill: parent
        radius: root.corner
        color: Theme.surface
        border.width: root.focused ? 2 : 1
        border.color: root.focused ? Theme.withAlpha(Theme.accent, 0.55) : Theme.separator
    }
}
