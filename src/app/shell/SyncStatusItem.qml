// The toolbar's sync item: spinner while syncing, "Sync problem" after a
// failed sync, else "Sync"; a click forces a sync.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    required property SyncStatus status
    objectName: "syncStatus"

    enabled: status.enabled
    hoverEnabled: true
    implicitHeight: Theme.controlHeight
    implicitWidth: status.label === "spinner" ? Theme.iconButtonWidth : row.implicitWidth + Theme.spaceL
    ToolTip.visible: hovered
    ToolTip.text: status.help
    ToolTip.delay: 600
    Accessible.name: status.help
    onClicked: status.syncNow()

    contentItem: Item {
        Spinner {
            objectName: "syncSpinner"
            anchors.centerIn: parent
            visible: root.status.label === "spinner"
            running: visible
            color: Theme.withAlpha(Theme.text, 0.8)
        }
        Row {
            id: row
            anchors.centerIn: parent
            visible: root.status.label !== "spinner"
            spacing: Theme.spaceXS
            readonly property color tint: root.status.label === "problem" ? Theme.warningText : Theme.withAlpha(Theme.text, 0.8)
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: root.status.symbol
                color: row.tint
                size: Theme.points(13)
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.status.title
                color: row.tint
                font: Theme.font(12, Font.Medium)
            }
        }
    }
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing {}
    background: Rectangle {
        radius: Theme.iconButtonRadius
        color: root.hovered && root.enabled ? Theme.withAlpha(Theme.text, Theme.systemLook ? 0.11 : 0.08) : "transparent"
    }
}
