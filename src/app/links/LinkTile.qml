// One web link found in a note, as a picture card: the page's picture (a
// globe until one is found), its title, and a caption naming the site and the
// note. A click on the picture or title opens the page; a click on the
// caption opens the note (`noteRequested`).
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

Item {
    id: root
    property string url
    property string noteId
    property string noteTitle
    readonly property alias tile: model
    signal noteRequested(string id)

    objectName: "linkTile"
    implicitHeight: column.implicitHeight

    LinkTileModel {
        id: model
        url: root.url
        noteTitle: root.noteTitle
    }

    Column {
        id: column
        width: root.width
        spacing: Theme.spaceXS

        Item {
            id: pictureArea
            objectName: "linkTilePicture"
            width: root.width
            height: model.pictureHeight(root.width)
            scale: pageArea.containsMouse ? 1.02 : 1.0
            Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
            readonly property real corner: Theme.cardRadius(10)

            Rectangle {
                anchors.fill: parent
                radius: pictureArea.corner
                color: Theme.withAlpha(Theme.text, 0.05)
            }
            Image {
                objectName: "linkTileImage"
                anchors.fill: parent
                visible: model.pictureSource.length > 0
                sourceSize: Qt.size(Math.ceil(width * Screen.devicePixelRatio), Math.ceil(height * Screen.devicePixelRatio))
                source: Links.shapedPicture(model.pictureSource, "stretch", width, height, pictureArea.corner)
                smooth: true
            }
            Symbol {
                objectName: "linkTileGlobe"
                anchors.centerIn: parent
                visible: model.pictureSource.length === 0
                name: "globe"
                color: Theme.tertiaryText
                size: Theme.points(20)
            }
            Rectangle { // the outline, over the picture
                anchors.fill: parent
                radius: pictureArea.corner
                color: "transparent"
                border.width: 1
                border.color: Theme.separator
            }
        }

        Label {
            id: titleLabel
            objectName: "linkTileTitle"
            width: root.width
            text: model.title
            textFormat: Text.PlainText
            font: Theme.font(12.5, Font.Medium)
            color: Theme.text
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Label {
            id: caption
            objectName: "linkTileCaption"
            width: root.width
            text: model.caption
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.tertiaryText
            maximumLineCount: 1
            elide: Text.ElideRight
            MouseArea {
                objectName: "linkTileCaptionArea"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.noteRequested(root.noteId)
            }
        }
    }

    // The page: the picture and the title.
    MouseArea {
        id: pageArea
        objectName: "linkTilePageArea"
        width: root.width
        height: caption.y
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: model.open()
        ToolTip.visible: containsMouse
        ToolTip.text: model.url
        ToolTip.delay: 600
    }
}
