// One reminder found by the search screen: a ring in its list's colour, the
// title, the day it is due (red when overdue) and its list. A click opens the
// reminder in the Reminders screen.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string reminderTitle
    property string dayText
    property bool overdue: false
    property string listName
    // The list's colour; undefined when the reminder's list is unknown.
    property var ringColor

    hoverEnabled: true
    leftInset: Theme.spaceXS
    rightInset: Theme.spaceXS
    leftPadding: Theme.spaceL
    rightPadding: Theme.spaceL
    topPadding: Theme.spaceS
    bottomPadding: Theme.spaceS
    implicitHeight: topPadding + Math.max(Theme.spaceL, texts.implicitHeight) + bottomPadding
    Accessible.name: reminderTitle

    background: Rectangle {
        radius: Theme.rowRadius
        color: root.hovered ? Theme.rowHoverFill : "transparent"
    }

    contentItem: Item {
        Rectangle {
            id: ring
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.iconSize
            height: Theme.iconSize
            radius: 8
            color: "transparent"
            border.width: 1.5
            border.color: root.ringColor !== undefined && root.ringColor !== null ? root.ringColor : Theme.tertiaryText
        }
        Column {
            id: texts
            anchors.left: ring.right
            anchors.leftMargin: Theme.spaceM
            anchors.right: chevron.left
            anchors.rightMargin: Theme.spaceM
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spaceXXS
            Label {
                textFormat: Text.PlainText
                width: parent.width
                text: root.reminderTitle
                font: Theme.font(13, Font.DemiBold)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                spacing: Theme.spaceXS
                visible: root.dayText.length > 0 || root.listName.length > 0
                Label {
                    textFormat: Text.PlainText
                    visible: root.dayText.length > 0
                    text: root.dayText
                    font: Theme.font(11)
                    color: root.overdue ? Theme.alertText : Theme.textSecondary
                }
                Label {
                    textFormat: Text.PlainText
                    visible: root.listName.length > 0
                    text: root.listName
                    font: Theme.font(11)
                    color: Theme.tertiaryText
                }
            }
        }
        Symbol {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            color: Theme.tertiaryText
            size: Theme.points(11)
        }
    }
}
