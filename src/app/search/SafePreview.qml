// A preview of note text that never shows a secret: when masking would change
// the text, a lock and "Has passwords or keys; open the note to see" instead.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property string text
    // Whether the text holds a password or key (the model decides).
    property bool locked: false
    property font font: Theme.font(12)
    property int lines: 2
    // The colour of the text; the secondary text colour when unset.
    property color color: Theme.textSecondary

    implicitWidth: locked ? lockRow.implicitWidth : label.implicitWidth
    implicitHeight: locked ? lockRow.implicitHeight : label.implicitHeight

    Label {
        id: label
        visible: !root.locked
        width: root.width
        text: root.text
        font: root.font
        color: root.color
        wrapMode: Text.Wrap
        maximumLineCount: root.lines
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    Row {
        id: lockRow
        visible: root.locked
        spacing: Theme.spaceXS
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "lock"
            color: Theme.tertiaryText
            size: Theme.points(11)
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "Has passwords or keys; open the note to see"
            font: root.font
            color: Theme.tertiaryText
        }
    }
}
