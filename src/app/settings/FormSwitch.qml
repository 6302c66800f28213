// A labelled switch row of a settings form.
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
    spacing: 8
    Label {
        Layout.fillWidth: true
        text: root.label
        font: Theme.font(13)
        color: Theme.text
        wrapMode: Text.Wrap
    }
    Switch {
        objectName: root.objectName + "Switch"
        checked: root.checked
        // The model decides; the switch shows what it holds.
        onToggled: { root.toggled(checked); checked = Qt.binding(() => root.checked) }
    }
}
