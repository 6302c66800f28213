// A labelled switch row of a settings form: the label at the leading edge,
// centred on the switch at the trailing edge.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

RowLayout {
    id: root
    property string label
    property bool checked
    signal toggled(bool on)

    Layout.fillWidth: true
    spacing: Theme.spaceM
    Label {
        objectName: root.objectName + "Label"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.label
        textFormat: Text.PlainText
        font: Theme.font(13)
        color: Theme.text
        wrapMode: Text.Wrap
    }
    ToggleSwitch {
        objectName: root.objectName + "Switch"
        Layout.alignment: Qt.AlignVCenter
        Accessible.name: root.label
        checked: root.checked
        // The model decides; the switch shows what it holds.
        onToggled: { root.toggled(checked); checked = Qt.binding(() => root.checked) }
    }
}
