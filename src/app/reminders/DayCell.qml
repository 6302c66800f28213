// One day of the week strip: its name, the day of the month, its load as dots
// and a number (or "Free"), tinted while dragged reminders hover over it.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property string name
    property int dayOfMonth
    property int count
    property bool today: false
    property string tooltip
    readonly property bool targeted: drop.containsDrag
    signal dropped(var texts)
    // The row of load dots, and each dot.
    readonly property real dotRowHeight: Theme.spaceS + Theme.spaceXXS
    readonly property real dotSize: Theme.spaceXS + 1

    implicitHeight: content.implicitHeight + Theme.spaceL + Theme.spaceXS
    implicitWidth: content.implicitWidth + Theme.spaceM

    Rectangle {
        objectName: "dayCellBackground"
        anchors.fill: parent
        radius: Theme.cardRadius(12)
        color: root.targeted ? Theme.withAlpha(Theme.accent, 0.18) : Theme.cardFill
        border.width: root.targeted || root.today ? 1.5 : 0.5
        border.color: root.targeted ? (Theme.systemLook ? Theme.withAlpha(Theme.accent, 0.55) : Theme.accent)
                      : root.today ? Theme.withAlpha(Theme.accent, 0.4) : Theme.separator
    }

    Column {
        id: content
        anchors.centerIn: parent
        spacing: Theme.spaceXS
        Label {
            objectName: "dayName"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.name
            font: Theme.font(11, Font.Medium)
            color: root.today ? Theme.accentText : Theme.textSecondary
        }
        Label {
            objectName: "dayNumber"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.dayOfMonth
            font: Theme.displayFont(22, root.today ? Font.Bold : Font.DemiBold)
            color: Theme.text
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spaceXXS
            height: root.dotRowHeight
            Repeater {
                model: Math.max(1, Math.min(root.count, 5))
                Rectangle {
                    objectName: "loadDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.dotSize
                    height: root.dotSize
                    radius: 2.5
                    color: Theme.accent
                    opacity: root.count === 0 ? 0 : 0.7
                }
            }
            Label {
                objectName: "loadPlus"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.count >= 6
                text: "+"
                font: Theme.font(10, Font.Bold)
                color: Theme.accentText
            }
        }
        Label {
            objectName: "dayCount"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.count === 0 ? "Free" : root.count
            font: Theme.font(10)
            color: Theme.tertiaryText
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered && text.length > 0
        delay: 600
        text: root.tooltip
    }

    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: (event) => {
            root.dropped([event.text])
            event.accept(Qt.MoveAction)
        }
    }
}
