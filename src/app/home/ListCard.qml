// A list note on Home: its title and when it changed, its first three items
// with an open circle each, and how many more there are.
import QtQuick
import Kestrin
import QtQuick.Controls

RowButton {
    id: root
    property var list: ({})
    objectName: "listCard"
    // The ring before each reminder.
    readonly property real bulletSize: Theme.spaceS - 1

    Column {
        width: parent.width
        spacing: Theme.spaceXS
        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, date.implicitHeight)
            Label {
                id: title
                width: Math.max(0, parent.width - date.implicitWidth - Theme.spaceS)
                text: root.list.title || ""
                font: Theme.font(13.5, Font.DemiBold)
                color: Theme.text
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Label {
                id: date
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.baseline: title.baseline
                text: root.list.dateText || ""
                font: Theme.font(11)
                color: Theme.tertiaryText
                maximumLineCount: 1
            }
        }
        Repeater {
            model: root.list.items || []
            Row {
                required property string modelData
                width: parent.width
                spacing: Theme.spaceS
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.bulletSize
                    height: root.bulletSize
                    radius: 3.5
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.tertiaryText
                }
                Label {
                    objectName: "listItem"
                    width: parent.width - (Theme.spaceL - 1)
                    text: modelData
                    font: Theme.font(12.5)
                    color: Theme.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
        }
        Label {
            objectName: "listMore"
            textFormat: Text.PlainText
            visible: text.length > 0
            leftPadding: Theme.spaceL
            text: root.list.more || ""
            font: Theme.font(11)
            color: Theme.tertiaryText
        }
    }
}
