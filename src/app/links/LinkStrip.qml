// The cards of a text's web addresses under a small "Links" header: a column
// of full-width cards (the note view) or a sideways-scrolling row of cards
// 270 points wide (answers). Nothing, and no space, when previews are off or
// there is no address.
import QtQuick
import Kestrin
import QtQuick.Controls

Column {
    id: root
    property var urls: []
    property bool vertical: false
    readonly property bool shown: Links.previewsEnabled && urls.length > 0
    // Each card in the row, however long its title.
    readonly property real cardWidth: 11 * Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS

    objectName: "linkStrip"
    visible: shown
    height: shown ? implicitHeight : 0
    spacing: Theme.spaceXS

    Row {
        objectName: "linkStripHeader"
        spacing: Theme.spaceXS
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: "link"
            color: Theme.textSecondary
            size: Theme.points(11)
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "Links"
            font: Theme.font(11)
            color: Theme.textSecondary
        }
    }

    Loader {
        width: root.width
        active: root.shown
        sourceComponent: root.vertical ? column : row
    }

    Component {
        id: column
        Column {
            objectName: "linkStripColumn"
            spacing: Theme.spaceXS
            Repeater {
                model: root.urls
                LinkCard {
                    required property string modelData
                    url: modelData
                    width: root.width
                }
            }
        }
    }
    Component {
        id: row
        Flickable {
            objectName: "linkStripRow"
            height: cards.height
            contentWidth: cards.width
            contentHeight: cards.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: cards
                spacing: Theme.spaceS
                Repeater {
                    model: root.urls
                    LinkCard {
                        required property string modelData
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        url: modelData
                        fixedWidth: root.cardWidth
                    }
                }
            }
        }
    }
}
