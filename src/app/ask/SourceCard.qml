// A numbered card of one note an answer cites: the number in a small circle,
// the note's title and its folder with its age. A click selects the note.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property int index: -1
    property var note: ({})
    property string meta
    property real cardWidth: -1

    objectName: "sourceCard"
    hoverEnabled: true
    width: cardWidth >= 0 ? cardWidth : implicitWidth
    leftPadding: Theme.spaceS
    rightPadding: Theme.spaceS
    topPadding: Theme.spaceS
    bottomPadding: Theme.spaceS
    readonly property real badgeSize: Theme.spaceL + Theme.spaceXXS
    implicitWidth: leftPadding + badgeSize + Theme.spaceS + Math.max(title.implicitWidth, metaLine.implicitWidth) + rightPadding
    implicitHeight: topPadding + Math.max(badgeSize, textColumn.implicitHeight) + bottomPadding

    background: CardBackground {
        hover: root.hovered
        radius: 12
    }

    contentItem: Item {
        Rectangle {
            id: badge
            objectName: "sourceCardBadge"
            width: root.badgeSize
            height: root.badgeSize
            radius: width / 2
            color: Theme.withAlpha(Theme.text, 0.08)
            visible: root.index >= 0
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: root.index
                font: Theme.font(10, Font.DemiBold)
                // The accent, darkened (lightened) just enough to read on the badge.
                color: Theme.readableOn(Theme.accentText, badge.color, Theme.cardFill)
            }
        }
        Symbol {
            visible: root.index < 0
            name: "doc.text"
            color: Theme.accentText
            size: 16
        }
        Column {
            id: textColumn
            x: badge.width + Theme.spaceS
            width: parent.width - x
            spacing: Theme.spaceXXS
            Label {
                id: title
                objectName: "sourceCardTitle"
                width: parent.width
                text: root.note.title || ""
                textFormat: Text.PlainText
                font: Theme.font(11, Font.DemiBold)
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: root.cardWidth >= 0 ? 1 : 2
                wrapMode: root.cardWidth >= 0 ? Text.NoWrap : Text.Wrap
            }
            Label {
                id: metaLine
                objectName: "sourceCardMeta"
                width: parent.width
                text: root.meta
                textFormat: Text.PlainText
                font: Theme.font(10)
                color: Theme.textSecondary
                elide: Text.ElideRight
                maximumLineCount: root.cardWidth >= 0 ? 1 : 2
                wrapMode: root.cardWidth >= 0 ? Text.NoWrap : Text.Wrap
            }
        }
    }
}
