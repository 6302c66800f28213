// One saved link on Home: a thumbnail (the page's picture, else a globe),
// the page's title and the site with the note it was found in. A click opens
// the page in the browser; the context menu opens the note.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

RowButton {
    id: root
    property var link: ({})
    property bool pictures: true
    // The link's picture or icon beside its title.
    readonly property real thumbnailWidth: 2 * Theme.spaceXL + Theme.spaceS
    readonly property real thumbnailHeight: Theme.spaceXL + Theme.spaceM
    signal openRequested(string id)
    objectName: "savedLinkRow"
    tooltip: model.url

    SavedLinkRowModel {
        id: model
        url: root.link.url || ""
        noteTitle: root.link.noteTitle || ""
        pictures: root.pictures
    }
    Component.onCompleted: model.load()

    onClicked: model.open()
    onContextMenuRequested: menu.popup()

    Menu {
        id: menu
        PlainMenuItem {
            text: "Open “" + (root.link.noteTitle || "") + "”"
            onTriggered: root.openRequested(root.link.noteId)
        }
    }

    Row {
        width: parent.width
        spacing: Theme.spaceM
        Item {
            id: thumb
            width: root.thumbnailWidth
            height: root.thumbnailHeight
            anchors.verticalCenter: parent.verticalCenter
            readonly property real corner: Theme.systemLook ? 6 : Math.min(20, Theme.cardRadius(6))
            Rectangle {
                anchors.fill: parent
                radius: thumb.corner
                color: Theme.withAlpha(Theme.text, 0.05)
                border.width: 1
                border.color: Theme.separator
            }
            Image {
                objectName: "savedLinkPicture"
                anchors.fill: parent
                anchors.margins: 1
                visible: model.pictureSource.length > 0
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
                source: model.pictureSource.length > 0
                        ? Links.shapedPicture(model.pictureSource, "fill", width, height, thumb.corner) : ""
            }
            Symbol {
                anchors.centerIn: parent
                visible: model.pictureSource.length === 0
                name: "globe"
                color: Theme.tertiaryText
                size: Theme.points(13)
            }
        }
        Column {
            width: parent.width - thumb.width - Theme.spaceM
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spaceXXS
            Label {
                objectName: "savedLinkTitle"
                width: parent.width
                text: model.title
                font: Theme.font(13, Font.Medium)
                color: Theme.text
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Label {
                objectName: "savedLinkSource"
                width: parent.width
                text: model.sourceLine
                font: Theme.font(11)
                color: Theme.tertiaryText
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
}
