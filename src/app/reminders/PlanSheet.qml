// "Plan My Week": how the overdue reminders would be spread over the coming
// weekdays, grouped by day, with a stepper for how many weekdays (2 to 10, 5
// at first) and one button that moves them all as one undoable change.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property alias model: plan
    signal closeRequested()
    // The dot in a reminder's list colour.
    readonly property real listDotSize: Theme.spaceS - 1

    PlanSheetModel {
        id: plan
        onCloseRequested: root.closeRequested()
    }

    focus: true
    Keys.onEscapePressed: plan.cancel()
    Keys.onReturnPressed: if (plan.count > 0) plan.apply()
    Keys.onEnterPressed: if (plan.count > 0) plan.apply()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spaceXL
        spacing: Theme.spaceL

        Label {
            text: "Plan My Week"
            font: Theme.displayFont(22, Font.Bold)
            color: Theme.text
        }
        Label {
            objectName: "planExplanation"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: plan.explanation
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.textSecondary
        }
        RowLayout {
            spacing: Theme.spaceS
            Label {
                objectName: "planStepperLabel"
                textFormat: Text.PlainText
                text: plan.stepperLabel
                font: Theme.font(13)
                color: Theme.text
            }
            SpinBox {
                objectName: "planStepper"
                from: plan.minDays
                to: plan.maxDays
                stepSize: 1
                value: plan.days
                editable: false
                font: Theme.font(13)
                onValueModified: plan.days = value
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ColumnLayout {
                width: root.width - 2 * Theme.spaceXL
                spacing: Theme.spaceM
                Repeater {
                    model: plan.groups
                    ColumnLayout {
                        id: group
                        required property string label
                        required property var items
                        objectName: "planGroup"
                        Layout.fillWidth: true
                        spacing: Theme.spaceXS
                        Label {
                            objectName: "planDay"
                            textFormat: Text.PlainText
                            text: group.label
                            font: Theme.font(13, Font.DemiBold)
                            color: Theme.text
                        }
                        Repeater {
                            model: group.items
                            RowLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: Theme.spaceXS
                                Rectangle {
                                    width: root.listDotSize
                                    height: root.listDotSize
                                    radius: 3.5
                                    color: modelData.color
                                }
                                Label {
                                    objectName: "planEntry"
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    font: Theme.font(13)
                                    color: Theme.text
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Item { Layout.fillWidth: true }
            SecondaryButton {
                objectName: "planCancel"
                text: "Cancel"
                onClicked: plan.cancel()
            }
            PrimaryButton {
                objectName: "planMove"
                text: plan.moveLabel
                enabled: plan.count > 0
                onClicked: plan.apply()
            }
        }
    }
}
