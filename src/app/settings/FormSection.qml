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
        Layout.leftMargin: 2
        text: root.title
        textFormat: Text.PlainText
        font: Theme.font(13, Font.DemiBold)
        color: Theme.text
    }
    Rectangle {
        objectName: "sectionCard"
        Layout.fillWidth: true
        implicitHeight: rowsColumn.implicitHeight + 24
        radius: Theme.cardRadius(10)
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.separator
        ColumnLayout {
            id: rowsColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 12
            spacing: 12
        }
    }
    Label {
        objectName: "sectionFootnote"
        visible: root.footnote.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        text: root.footnote
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        lineHeight: 1.1
    }
}
