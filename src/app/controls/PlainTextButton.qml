// A borderless text button in a given colour.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property color color: Theme.text

    hoverEnabled: true
    padding: 0
    font: Theme.font(11)
    contentItem: Label {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: root.color
        opacity: root.down ? 0.6 : (root.hovered ? 0.8 : 1.0)
    }
    background: null
    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Theme.spaceXS }
}
