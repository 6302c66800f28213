// A button's label with a symbol before its text, in the button's font and
// in the colour the button's style gives its text.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Kestrin

Row {
    id: root
    required property T.AbstractButton button
    property string symbol
    property bool primary: false
    property real symbolSize: Theme.points(13)
    readonly property color foreground: primary ? Theme.primaryLabel : Theme.text

    spacing: Theme.spaceXS
    opacity: primary || button.enabled ? 1.0 : 0.45
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        size: root.symbolSize
        color: root.foreground
    }
    Label {
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        text: root.button.text
        font: root.button.font
        color: root.foreground
    }
}
