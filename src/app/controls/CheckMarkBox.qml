// A check box in the look: a rounded square filled with the accent and a
// white check when ticked, an outlined one when not; its text beside it.
import QtQuick
import QtQuick.Controls
import Kestrin

CheckBox {
    id: root
    spacing: Theme.spaceS
    padding: Theme.spaceXXS
    font: Theme.font(12)
    hoverEnabled: true

    indicator: Rectangle {
        implicitWidth: Theme.iconSize
        implicitHeight: Theme.iconSize
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        radius: 4
        color: root.checked ? Theme.primaryFill : Theme.surface
        border.width: root.checked ? 0 : 1
        border.color: Theme.withAlpha(Theme.text, root.hovered ? 0.45 : 0.3)
        opacity: root.enabled ? 1.0 : 0.45
        FocusRing { target: root; corner: 4 }
        Symbol {
            anchors.centerIn: parent
            visible: root.checked
            name: "checkmark"
            color: Theme.primaryLabel
            size: 11
        }
    }
    contentItem: Label {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
