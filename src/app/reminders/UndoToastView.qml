// The floating notice after a change: a green check, what changed and Undo,
// shown while the store still holds the change (six seconds at most).
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property UndoToast toast
    readonly property bool shown: toast.shown

    implicitWidth: pill.width
    implicitHeight: pill.height
    width: implicitWidth
    height: implicitHeight
    visible: opacity > 0
    opacity: shown ? 1 : 0
    transform: Translate { y: root.shown ? 0 : Theme.spaceXL; Behavior on y { NumberAnimation { duration: 180 } } }
    Behavior on opacity { NumberAnimation { duration: 180 } }

    Rectangle { // shadow: black at 0.15, 4 points down
        x: pill.x
        y: pill.y + Theme.spaceXS
        width: pill.width
        height: pill.height
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.15)
    }
    Rectangle {
        id: pill
        width: row.implicitWidth + 2 * Theme.spaceL
        height: row.implicitHeight + Theme.spaceL + Theme.spaceXS
        radius: height / 2
        color: Theme.surface
        border.width: 0.5
        border.color: Theme.separator
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Theme.spaceM
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                color: "#34C759"
                size: Theme.points(15)
            }
            Label {
                objectName: "undoLabel"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.toast.label
                font: Theme.font(13)
                color: Theme.text
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
            LinkButton {
                objectName: "undoButton"
                anchors.verticalCenter: parent.verticalCenter
                text: "Undo"
                font: Theme.font(13, Font.DemiBold)
                onClicked: root.toast.undo()
            }
        }
    }
}
