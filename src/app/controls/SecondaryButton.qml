// The standard button beside a PrimaryButton: the same capsule and size, on a
// neutral fill with an outline, so that it reads as a button on any card.
import QtQuick
import Kestrin
import QtQuick.Controls

Button {
    id: root
    property bool large: false
    // The label's colour (a destructive action reads red).
    property color textColor: Theme.text

    leftPadding: large ? Theme.spaceL : Theme.spaceM
    rightPadding: leftPadding
    topPadding: large ? Theme.spaceS : Theme.spaceXS
    bottomPadding: topPadding
    font: Theme.font(large ? 14 : 13, Font.Medium)

    contentItem: Label {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: root.textColor
        opacity: root.enabled ? 1.0 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Math.min(Theme.primaryButtonRadius, height / 2)
        color: Theme.withAlpha(Theme.text, root.down ? 0.16 : root.hovered ? 0.11 : 0.07)
        border.width: 1
        border.color: Theme.withAlpha(Theme.text, 0.18)
    }
    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Math.min(Theme.primaryButtonRadius, root.height / 2) }
}
