// One item of an AppMenu: the action's text, and its key as text at the
// trailing edge ("Ctrl+,"), dimmed when the action is off.
import QtQuick
import QtQuick.Controls
import Kestrin

MenuItem {
    id: root
    // Keys given as text; a standard key has no text to show.
    readonly property string shortcutText: action && typeof action.shortcut === "string" ? action.shortcut : ""

    objectName: "menuRow"
    implicitWidth: Math.max(Theme.menuWidth, leftPadding + label.implicitWidth
                            + (shortcutText.length > 0 ? Theme.spaceXL + Theme.spaceM + hint.implicitWidth : 0)
                            + rightPadding)
    leftPadding: Theme.spaceM
    rightPadding: Theme.spaceM
    font: Theme.font(13)
    contentItem: Item {
        implicitHeight: Math.max(label.implicitHeight, hint.implicitHeight)
        Label {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: root.text.replace("&&", "\u0001").replace("&", "").replace("\u0001", "&")
            textFormat: Text.PlainText
            font: root.font
            color: root.enabled ? Theme.text : Theme.tertiaryText
        }
        Label {
            id: hint
            objectName: "menuRowShortcut"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: root.shortcutText
            textFormat: Text.PlainText
            font: root.font
            color: Theme.textSecondary
        }
    }
    background: Rectangle {
        implicitHeight: Theme.controlHeight
        x: Theme.spaceXS
        width: root.width - 2 * Theme.spaceXS
        radius: 4
        color: root.highlighted ? Theme.withAlpha(Theme.accent, 0.2) : "transparent"
    }
}
