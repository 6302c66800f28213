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
}
