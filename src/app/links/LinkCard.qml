// One web address as a small card: the page's picture, its title and site,
// and an arrow that says a click leaves the application. Without a fixed
// width the card takes the width it is given.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

AbstractButton {
    id: root
    property string url
    property real fixedWidth: -1 // points; -1: as wide as offered
    readonly property alias card: model
    readonly property real thumbnailSize: 2 * Theme.spaceXL - Theme.spaceXS

    objectName: "linkCard"
    hoverEnabled: true
    padding: Theme.spaceS
    implicitWidth: fixedWidth > 0 ? fixedWidth : leftPadding + row.implicitWidth + rightPadding
    implicitHeight: topPadding + row.implicitHeight + bottomPadding
    ToolTip.visible: hovered
    ToolTip.text: model.url
    ToolTip.delay: 600
    Accessible.name: model.title

    LinkCardModel {
        id: model
        url: root.url
    }
    onClicked: model.open()

    background: CardBackground {
        hover: root.hovered
        radius: 10
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            width: parent.width
            spacing: Theme.spaceS

            // The picture, the site's icon, or the "link" symbol.
            Rectangle {
                id: thumbnail
                objectName: "linkCardThumbnail"
                anchors.verticalCenter: parent.verticalCenter
                width: root.thumbnailSize
                height: root.thumbnailSize
                radius: Theme.cardRadius(8)
                color: model.thumbnail === "image" ? "transparent" : Theme.withAlpha(Theme.text, 0.05)
                Image {
                    objectName: "linkCardImage"
                    visible: model.thumbnail === "image"
                    anchors.fill: parent
                    sourceSize: Qt.size(Math.ceil(thumbnail.width * Screen.devicePixelRatio),
                                        Math.ceil(thumbnail.height * Screen.devicePixelRatio))
                    source: model.thumbnail === "image"
                            ? Links.shapedPicture(model.pictureSource, "fill", thumbnail.width, thumbnail.height, thumbnail.radius) : ""
                    smooth: true
                }
                Image {
                    objectName: "linkCardIcon"
                    visible: model.thumbnail === "icon"
                    anchors.fill: parent
                    anchors.margins: Theme.spaceS
                    source: model.thumbnail === "icon" ? model.pictureSource : ""
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                Symbol {
                    objectName: "linkCardSymbol"
                    visible: model.thumbnail === "symbol"
                    anchors.centerIn: parent
                    name: "link"
                    color: Theme.textSecondary
                    size: Theme.points(15)
                }
            }
            Column {
                id: labels
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitLabelWidth, row.width - thumbnail.width - arrow.width - 3 * row.spacing))
                // The title's width on one line, measured apart: a wrapping,
                // eliding label's own implicit width follows the width it is given.
                readonly property real implicitLabelWidth: Math.ceil(Math.max(titleWidth.advanceWidth, siteLabel.implicitWidth))
                TextMetrics {
                    id: titleWidth
                    font: titleLabel.font
                    text: model.title
                }
                spacing: Theme.spaceXXS
                Label {
                    id: titleLabel
                    objectName: "linkCardTitle"
                    width: parent.width
                    text: model.title
                    textFormat: Text.PlainText
                    font: Theme.font(11, Font.DemiBold)
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Label {
                    id: siteLabel
                    objectName: "linkCardSite"
                    width: parent.width
                    visible: text.length > 0
                    text: model.site
                    textFormat: Text.PlainText
                    font: Theme.font(10)
                    color: Theme.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            Item { // the flexible space
                width: Math.max(0, row.width - thumbnail.width - labels.width - arrow.width - 3 * row.spacing)
                height: 1
            }
            Symbol {
                id: arrow
                objectName: "linkCardArrow"
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.up.right"
                color: Theme.tertiaryText
                size: Theme.points(10)
            }
        }
    }
}
