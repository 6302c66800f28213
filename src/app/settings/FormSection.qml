// One section of a settings form: a header, its rows on a card, and a
// footnote in the secondary colour.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    property string title
    property string footnote
    default property alias rows: rowsColumn.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        objectName: "sectionTitle"
        text: root.title
        font: Theme.font(13, Font.DemiBold)
        color: Theme.text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rowsColumn.implicitHeight + 20
        radius: 8
        color: Theme.cardFill
        ColumnLayout {
            id: rowsColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            spacing: 8
        }
    }
    Label {
        objectName: "sectionFootnote"
        visible: root.footnote.length > 0
        Layout.fillWidth: true
        text: root.footnote
        font: Theme.font(11)
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
}
