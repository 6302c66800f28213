// A borderless button drawn as a link, in the look's link colour.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    hoverEnabled: true
    font: Theme.font(11)
    contentItem: Label {
        textFormat: Text.PlainText
        text: root.text
        font: root.font
        color: Theme.link
        opacity: root.hovered ? 0.8 : 1
    }
    background: null
    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Theme.spaceXS }
}
