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
    spacing: Theme.spaceXS

    Label {
        objectName: "sectionTitle"
        Layout.leftMargin: Theme.spaceXXS
        text: root.title
        textFormat: Text.PlainText
        font: Theme.font(13, Font.DemiBold)
        color: Theme.text
    }
    Rectangle {
        objectName: "sectionCard"
        Layout.fillWidth: true
        implicitHeight: rowsColumn.implicitHeight + Theme.spaceXL
        radius: Theme.cardRadius(10)
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.separator
        ColumnLayout {
            id: rowsColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: Theme.spaceM
            anchors.rightMargin: Theme.spaceM
            anchors.topMargin: Theme.spaceM
            spacing: Theme.spaceM
        }
    }
    Label {
        objectName: "sectionFootnote"
        visible: root.footnote.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spaceXXS
        Layout.rightMargin: Theme.spaceXXS
        text: root.footnote
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        lineHeight: 1.1
    }
}
