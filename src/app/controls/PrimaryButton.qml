// The filled accent button (the primary action of a screen).
import QtQuick
import Kestrin
import QtQuick.Controls

Button {
    id: root
    property bool large: false
    // The label's colour; an unavailable button's label is faint in both
    // looks (white on the faded fill would still read on a dark window).
    readonly property color labelColor: enabled ? Theme.primaryLabel : Theme.withAlpha(Theme.text, 0.35)

    leftPadding: large ? Theme.spaceL : Theme.spaceM
    rightPadding: leftPadding
    topPadding: large ? Theme.spaceS : Theme.spaceXS
    bottomPadding: topPadding
    font: Theme.font(large ? 14 : 13, Font.Medium)

    contentItem: Label {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: root.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Math.min(Theme.primaryButtonRadius, root.height / 2) }
    background: Rectangle {
        radius: Math.min(Theme.primaryButtonRadius, height / 2)
        color: Theme.primaryFill
        opacity: !root.enabled ? 0.22 : (root.down ? 0.75 : 1.0)
    }
}
