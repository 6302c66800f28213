// One look in the appearance panel's grid: the look in miniature, in its own
// colours and fonts, over its name. The outline and the name follow the look
// applied now. Pressing it runs `chosen`; the tile does nothing else.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property var look: ({})   // AppearancePickerModel.tile(...)
    property bool selected: false
    // The card that previews the look, above its name.
    readonly property real previewHeight: 4 * Theme.spaceXL + Theme.spaceM
    signal chosen()
    // The preview's search field.
    readonly property real fieldHeight: Theme.spaceL + Theme.spaceXXS

    objectName: "presetTile"
    hoverEnabled: true
    padding: 0
    implicitHeight: content.implicitHeight
    onClicked: root.chosen()
    ToolTip.visible: hovered && (look.blurb || "").length > 0
    ToolTip.text: look.blurb || ""
    ToolTip.delay: 600
    Accessible.name: look.name || ""

    background: null
    contentItem: Column {
        id: content
        spacing: Theme.spaceS

        Rectangle {
            id: card
            objectName: "presetTileCard"
            width: root.width
            height: root.previewHeight
            radius: root.look.cardRadius || 10
            color: root.look.background || "white"
            border.width: root.selected ? 2 : 1
            border.color: root.selected ? Theme.text
                        : root.hovered ? Theme.separator
                                       : Theme.withAlpha(Theme.separator, 0.6)

            Column {
                anchors.fill: parent
                anchors.margins: Theme.spaceM
                spacing: Theme.spaceXS
                Text {
                    objectName: "presetTileAa"
                    text: "Aa"
                    font: root.look.titleFont
                    color: root.look.text || "black"
                }
                Text {
                    objectName: "presetTileSubtitle"
                    width: parent.width
                    text: "Ask your notes anything"
                    font: root.look.subtitleFont
                    color: root.look.textSecondary || "gray"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            // The mini search row, at the bottom of the card's content.
            Row {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Theme.spaceM
                spacing: Theme.spaceXS
                Rectangle {
                    id: miniButton
                    objectName: "presetTileButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: searchLabel.implicitWidth + Theme.spaceL + Theme.spaceXXS
                    height: searchLabel.implicitHeight + Theme.spaceS
                    radius: Math.min(root.look.buttonRadius || 0, height / 2)
                    color: root.look.accent || "gray"
                    Text {
                        id: searchLabel
                        anchors.centerIn: parent
                        text: "Search"
                        font: root.look.buttonFont
                        color: root.look.buttonLabel || "white"
                    }
                }
                Rectangle {
                    objectName: "presetTileField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - miniButton.width - parent.spacing)
                    height: root.fieldHeight
                    radius: root.look.fieldRadius || 0
                    color: root.look.surface || "white"
                    border.width: 1
                    border.color: root.look.border || "gray"
                }
            }
        }

        Row {
            objectName: "presetTileName"
            leftPadding: Theme.spaceXXS
            spacing: Theme.spaceXS
            Label {
                objectName: "presetTileNameLabel"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.look.name || ""
                font: Theme.font(12, Font.Medium)
                color: Theme.text
            }
            Symbol {
                objectName: "presetTileCheck"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.selected
                name: "checkmark.circle.fill"
                color: Theme.text
                size: 11
            }
        }
    }
}
