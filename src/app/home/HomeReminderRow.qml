// A reminder due on Home: a ring in its list's colour, its title and, when
// it is overdue, its day in red.
import QtQuick
import Kestrin
import QtQuick.Controls

RowButton {
    id: root
    property var reminder: ({})
    objectName: "reminderRow"
    // The ring in the list's colour.
    readonly property real ringSize: Theme.spaceL - 1

    Item {
        width: parent.width
        height: Math.max(root.ringSize, title.implicitHeight)
        Rectangle {
            id: ring
            anchors.verticalCenter: parent.verticalCenter
            width: root.ringSize
            height: root.ringSize
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: (root.reminder.ringColor || "").length > 0 ? root.reminder.ringColor : Theme.tertiaryText
        }
        Label {
            id: title
            x: ring.width + Theme.spaceS + Theme.spaceXXS
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - x - (day.visible ? day.implicitWidth + Theme.spaceXS + Theme.spaceXXS : 0))
            text: root.reminder.title || ""
            font: Theme.font(13.5)
            color: Theme.text
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Label {
            id: day
            objectName: "reminderDay"
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: text.length > 0
            text: root.reminder.dayLabel || ""
            font: Theme.font(11)
            color: Theme.alertText
        }
    }
}
