// A borderless button drawn as a link in the accent colour.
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
        color: root.hovered ? Theme.withAlpha(Theme.accent, 0.8) : Theme.accent
    }
    background: null
}
