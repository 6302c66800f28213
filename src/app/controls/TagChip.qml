// A tag shown as "#" and its text; a click anywhere on it removes it.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    property string tag
    signal remove()

    implicitWidth: 8 + row.implicitWidth + 8
    implicitHeight: 4 + row.implicitHeight + 4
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
