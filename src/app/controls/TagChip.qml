// A tag shown as "#" and its text; a click anywhere on it removes it.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    property string tag
    signal remove()

    implicitWidth: row.implicitWidth + 2 * Theme.spaceS
    implicitHeight: row.implicitHeight + 2 * Theme.spaceXS
    radius: Math.min(Theme.capsuleRadius, height / 2)
    color: area.containsMouse ? Theme.hoverFill : Theme.cardFill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.spaceXS
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "#" + root.tag
            font: Theme.font(12, Font.Medium)
            color: Theme.text
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: area.containsMouse
            name: "xmark"
            color: Theme.text
            size: Theme.points(8)
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.remove()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "Remove tag"
    ToolTip.delay: 600
}
