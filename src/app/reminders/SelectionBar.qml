// Shown while reminders are selected: how many, the move targets, Complete and
// Deselect, each acting on all selected reminders.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: root
    required property RemindersViewModel screen

    implicitHeight: bar.implicitHeight + Theme.spaceL
    radius: Theme.cardRadius(10)
    color: Theme.withAlpha(Theme.accent, 0.1)

    RowLayout {
        id: bar
        anchors.fill: parent
        anchors.leftMargin: Theme.spaceM
        anchors.rightMargin: Theme.spaceM
        anchors.topMargin: Theme.spaceS
        anchors.bottomMargin: Theme.spaceS
        spacing: Theme.spaceS

        Label {
            objectName: "selectedCount"
            textFormat: Text.PlainText
            text: root.screen.selectedCount + " selected"
            font: Theme.font(13, Font.DemiBold)
            color: Theme.text
        }
        Rectangle {
            implicitWidth: 1
            implicitHeight: Theme.iconSize
            color: Theme.separator
        }
        Repeater {
            model: [
                { label: "Today", target: "today" },
                { label: "Tomorrow", target: "tomorrow" },
                { label: "This Weekend", target: "thisWeekend" },
                { label: "Next Week", target: "nextWeek" },
                { label: "Pick a Date\u2026", target: "" },
            ]
            SecondaryButton {
                required property var modelData
                objectName: "barMove"
                text: modelData.label
                font: Theme.font(11, Font.Medium)
                topPadding: Theme.spaceXXS
                bottomPadding: Theme.spaceXXS
                leftPadding: Theme.spaceS
                rightPadding: Theme.spaceS
                onClicked: {
                    if (modelData.target === "")
                        root.screen.pickDateFor("")
                    else
                        root.screen.move("", modelData.target)
                }
            }
        }
        Item { Layout.fillWidth: true }
        SecondaryButton {
            objectName: "barComplete"
            font: Theme.font(11, Font.Medium)
            topPadding: Theme.spaceXXS
            bottomPadding: Theme.spaceXXS
            leftPadding: Theme.spaceS
            rightPadding: Theme.spaceS
            text: "Complete"
            contentItem: Row {
                spacing: Theme.spaceXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle"
                    color: Theme.text
                    size: Theme.points(11)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Complete"
                    font: Theme.font(11, Font.Medium)
                    color: Theme.text
                }
            }
            onClicked: root.screen.complete("")
        }
        LinkButton {
            objectName: "barDeselect"
            text: "Deselect"
            font: Theme.font(11, Font.Medium)
            onClicked: root.screen.deselect()
        }
    }
}
