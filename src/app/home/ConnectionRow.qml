// One Discover connection: an older note (title, month and year, excerpt)
// related to a note just written. A click opens the older note; the context
// menu opens the recent one.
import QtQuick
import Kestrin
import QtQuick.Controls

RowButton {
    id: root
    property var connection: ({})
    signal openRequested(string id)
    objectName: "connectionRow"

    onClicked: openRequested(connection.olderId)
    onContextMenuRequested: menu.popup()

    Menu {
        id: menu
        PlainMenuItem {
            text: "Open “" + (root.connection.recentTitle || "") + "”"
            onTriggered: root.openRequested(root.connection.recentId)
        }
    }

    Column {
        width: parent.width
        spacing: Theme.spaceXS
        Item {
            width: parent.width
            height: Math.max(title.implicitHeight, date.implicitHeight)
            Label {
                id: title
                objectName: "connectionTitle"
                width: Math.max(0, parent.width - date.implicitWidth - Theme.spaceS)
                text: root.connection.olderTitle || ""
                font: Theme.font(15, Font.DemiBold)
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
                text: root.connection.olderDate || ""
                font: Theme.font(11)
                color: Theme.tertiaryText
            }
        }
        SafePreview {
            width: parent.width
            text: root.connection.preview || ""
            locked: !!root.connection.locked
            font: Theme.font(13)
            color: Theme.text
            lines: 2
        }
        Row {
            width: parent.width
            spacing: Theme.spaceXS
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.turn.down.right"
                color: Theme.tertiaryText
                size: Theme.points(11)
            }
            Label {
                width: parent.width - (Theme.spaceXS + 1) - Theme.points(11)
                text: "Related to “" + (root.connection.recentTitle || "") + "”, which you just wrote"
                font: Theme.font(11)
                color: Theme.tertiaryText
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
