// The row that opens a day section: its title (red for the overdue section),
// how many reminders it holds and, in the overdue section with two or more,
// "Plan My Week…". Reminders dropped on it move to the section's day.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property string sectionTitle
    property int count
    property bool tinted: false
    property bool planLink: false
    signal planRequested()
    signal dropped(var texts)

    implicitHeight: row.implicitHeight + Theme.spaceM + Theme.spaceXXS

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spaceXS
        spacing: Theme.spaceS
        Label {
            objectName: "sectionTitle"
            textFormat: Text.PlainText
            text: root.sectionTitle
            font: Theme.font(13, Font.DemiBold)
            color: root.tinted ? Theme.alertText : Theme.text
        }
        Label {
            objectName: "sectionCount"
            textFormat: Text.PlainText
            text: root.count
            font: Theme.font(12)
            color: Theme.tertiaryText
        }
        Item { Layout.fillWidth: true }
        LinkButton {
            objectName: "sectionPlanLink"
            visible: root.planLink
            text: "Plan My Week\u2026"
            font: Theme.font(12, Font.Medium)
            onClicked: root.planRequested()
        }
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/plain"]
        onDropped: (event) => {
            root.dropped([event.text])
            event.accept(Qt.MoveAction)
        }
    }
}
