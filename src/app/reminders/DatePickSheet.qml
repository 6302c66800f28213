// "Pick a Date…": a month calendar in which the day to move reminders to is
// picked (in the past too). Move hands the start of that day to the screen;
// Cancel moves nothing and keeps the selection.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property RemindersViewModel screen
    property alias model: pick

    DatePickModel {
        id: pick
        // The picked date is the screen's: it outlives the sheet.
        date: root.screen.pickDate
        count: root.screen.pickingCount
        onDateChanged: root.screen.pickDate = date
    }

    implicitWidth: Theme.popoverWidth
    implicitHeight: column.implicitHeight + 2 * (Theme.spaceXL - Theme.spaceXXS)
    focus: true
    Keys.onEscapePressed: root.screen.cancelPicking()
    Keys.onReturnPressed: root.screen.movePicked(pick.pickedDay())
    Keys.onEnterPressed: root.screen.movePicked(pick.pickedDay())

    ColumnLayout {
        id: column
        x: Theme.spaceXL - Theme.spaceXXS
        y: Theme.spaceXL - Theme.spaceXXS
        width: parent.width - 2 * (Theme.spaceXL - Theme.spaceXXS)
        spacing: Theme.spaceM

        Label {
            objectName: "datePickTitle"
            textFormat: Text.PlainText
            text: pick.title
            font: Theme.displayFont(18, Font.DemiBold)
            color: Theme.text
        }

        // The month calendar.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceXS
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "monthTitle"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: pick.monthTitle
                    font: Theme.font(13, Font.DemiBold)
                    color: Theme.text
                }
                IconButton {
                    objectName: "previousMonth"
                    symbol: "chevron.left"
                    help: "Previous month"
                    onClicked: pick.showPreviousMonth()
                }
                IconButton {
                    objectName: "nextMonth"
                    symbol: "chevron.right"
                    help: "Next month"
                    onClicked: pick.showNextMonth()
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 7
                rowSpacing: Theme.spaceXXS
                columnSpacing: Theme.spaceXXS
                Repeater {
                    model: pick.weekdayNames
                    Label {
                        required property string modelData
                        objectName: "weekdayName"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        font: Theme.font(10, Font.Medium)
                        color: Theme.textSecondary
                    }
                }
                Repeater {
                    model: pick.cells
                    AbstractButton {
                        id: cell
                        required property var modelData
                        objectName: "dayButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: Theme.iconButtonWidth
                        hoverEnabled: true
                        Accessible.name: modelData.iso
                        text: modelData.day
                        property bool picked: modelData.picked
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: cell.modelData.day
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: Theme.font(12, cell.modelData.today ? Font.Bold : Font.Normal)
                            color: cell.modelData.picked ? Theme.primaryLabel
                                   : cell.modelData.today ? Theme.accent
                                   : cell.modelData.inMonth ? Theme.text : Theme.tertiaryText
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: cell.modelData.picked ? Theme.primaryFill
                                   : cell.hovered ? Theme.rowHoverFill : "transparent"
                        }
                        onClicked: pick.choose(modelData.iso)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Item { Layout.fillWidth: true }
            SecondaryButton {
                objectName: "pickCancel"
                text: "Cancel"
                onClicked: root.screen.cancelPicking()
            }
            PrimaryButton {
                objectName: "pickMove"
                text: "Move"
                onClicked: root.screen.movePicked(pick.pickedDay())
            }
        }
    }
}
