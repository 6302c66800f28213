// A symbol-only button with a tooltip.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string symbol
    property string help

    hoverEnabled: true
    implicitWidth: Theme.iconButtonWidth
    implicitHeight: Theme.controlHeight
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    Accessible.name: help

    contentItem: Item {
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            color: root.enabled ? Theme.withAlpha(Theme.text, 0.8) : Theme.tertiaryText
            size: Theme.points(15)
        }
    }
    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Theme.iconButtonRadius }
    background: Rectangle {
        radius: Theme.iconButtonRadius
        color: root.hovered && root.enabled ? Theme.withAlpha(Theme.text, Theme.systemLook ? 0.11 : 0.08)
                                            : "transparent"
    }
}
