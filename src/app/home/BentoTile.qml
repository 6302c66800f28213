// The card of one Home tile: a symbol, a title and an optional subtitle in
// its header with a control at the trailing end, and the card's content
// below, on the card background. It fills the slot the grid gives it.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property string icon
    property string title
    property string subtitle
    // The screen's lead card: a larger symbol and title, more room around.
    property bool lead: false
    // The header's trailing control.
    property alias accessory: accessorySlot.data
    default property alias content: contentSlot.data
    readonly property real padding: lead ? Theme.spaceXL : Theme.spaceL
    // The symbol's column, the titles beside it.
    readonly property real iconSlot: Theme.spaceXL - Theme.spaceXXS

    implicitHeight: padding + header.height + Theme.spaceM + Theme.spaceXXS + contentSlot.height + padding

    CardBackground {
        anchors.fill: parent
        radius: 20
    }

    Item {
        id: header
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        height: Math.max(titles.implicitHeight, accessorySlot.childrenRect.height, root.iconSlot)

        Symbol {
            id: symbol
            objectName: "tileIcon"
            x: (root.iconSlot - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            color: Theme.accentText
            size: Theme.points(root.lead ? 17 : 15)
        }
        Column {
            id: titles
            x: root.iconSlot + Theme.spaceS + Theme.spaceXXS
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, header.width - x - Theme.spaceS - accessorySlot.childrenRect.width)
            spacing: 1
            Label {
                objectName: "tileTitle"
                width: parent.width
                text: root.title
                font: root.lead ? Theme.displayFont(17, Font.DemiBold) : Theme.font(14, Font.DemiBold)
                color: Theme.text
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Label {
                objectName: "tileSubtitle"
                visible: root.subtitle.length > 0
                width: parent.width
                text: root.subtitle
                font: Theme.font(11.5)
                color: Theme.tertiaryText
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        Item {
            id: accessorySlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Column {
        id: contentSlot
        objectName: "tileContent"
        x: root.padding
        y: header.y + header.height + Theme.spaceM + Theme.spaceXXS
        width: root.width - 2 * root.padding
    }
}
