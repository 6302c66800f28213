// The Reminders mode: the open reminders arranged by day, to be moved,
// completed, created and planned in bulk. Without access it shows the access
// request, or the notice that access is off. Made afresh each time the mode
// is chosen, so its selection and hidden lists never outlive it.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property alias model: screenModel
    // The day column's widest, centred in a wider window.
    readonly property real columnWidth: Theme.readingWidth + Theme.dialogWidth - Theme.spaceXL - Theme.spaceL
    readonly property real planSheetWidth: Theme.dialogWidth + Theme.spaceL + Theme.spaceXS
    readonly property real seriesQuestionWidth: Theme.popoverWidth + Theme.spaceXL + Theme.spaceL

    RemindersViewModel {
        id: screenModel
        onShowPlanChanged: if (showPlan) planSheet.open(); else planSheet.close()
        onPickingChanged: if (picking) pickSheet.open(); else pickSheet.close()
    }

    Component.onCompleted: screenModel.shown()

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: screenModel.access === "granted" ? remindersColumn
                         : screenModel.access === "denied" ? accessOff : accessRequest
    }

    Component {
        id: accessRequest
        RemindersAccess {
            objectName: "remindersAccessRequest"
            symbol: "checklist"
            symbolSize: 54
            symbolColor: Theme.accent
            spacing: Theme.spaceL
            heading: "See all your reminders in one calm view"
            headingSize: 24
            message: "Kestrin shows your reminders by day, so you can move many at once instead of snoozing them "
                     + "one by one. They stay in your reminders folder; nothing leaves this computer."
            PrimaryButton {
                objectName: "allowRemindersButton"
                Layout.alignment: Qt.AlignHCenter
                large: true
                text: "Start Using Reminders"
                onClicked: screenModel.requestAccess()
            }
        }
    }

    Component {
        id: accessOff
        RemindersAccess {
            objectName: "remindersAccessOff"
            symbol: "lock"
            symbolSize: 44
            symbolColor: Theme.tertiaryText
            spacing: Theme.spaceM
            heading: "Reminders access is off"
            headingSize: 22
            message: "Let Kestrin read and write your reminders folder, then come back here."
            messageWidth: Theme.panelWidth
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                SecondaryButton {
                    text: "Where Is the Setting?"
                    onClicked: screenModel.openSettings()
                }
                SecondaryButton {
                    objectName: "checkAgainButton"
                    text: "Check Again"
                    onClicked: screenModel.checkAgain()
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: Theme.panelWidth
                visible: screenModel.settingsNotice.length > 0
                text: screenModel.settingsNotice
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
    }

    Component {
        id: remindersColumn
        Item {
            ColumnLayout {
                id: column
                width: Math.min(parent.width, root.columnWidth)
                height: parent.height
                x: Math.round((parent.width - width) / 2)
                spacing: 0

                RemindersHeader {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spaceXL
                    Layout.rightMargin: Theme.spaceXL
                    Layout.topMargin: Theme.spaceL
                    Layout.bottomMargin: Theme.spaceM
                    screen: screenModel
                }
                WeekStrip {
                    objectName: "weekStrip"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spaceXL
                    Layout.rightMargin: Theme.spaceXL
                    Layout.bottomMargin: Theme.spaceM
                    screen: screenModel
                }
                // Task files left out of the list are named, with why, so a
                // missing reminder is never a mystery.
                // A positioner, not a layout: its rows are remade with every
                // reload, and a layout resized before its next frame still
                // holds the deleted ones.
                Column {
                    objectName: "unreadableNotice"
                    visible: screenModel.unreadableFiles.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spaceXL
                    Layout.rightMargin: Theme.spaceXL
                    Layout.bottomMargin: Theme.spaceM
                    spacing: Theme.spaceXXS
                    Label {
                        objectName: "unreadableHeading"
                        width: parent.width
                        textFormat: Text.PlainText
                        text: screenModel.unreadableHeading
                        wrapMode: Text.Wrap
                        font: Theme.font(12, Font.Medium)
                        color: Theme.warningText
                    }
                    Repeater {
                        // A handful by name; the rest counted.
                        model: screenModel.unreadableFiles.slice(0, 5)
                        Label {
                            objectName: "unreadableFile"
                            required property string modelData
                            width: parent.width
                            textFormat: Text.PlainText
                            text: modelData
                            elide: Text.ElideMiddle
                            font: Theme.font(12)
                            color: Theme.textSecondary
                        }
                    }
                    Label {
                        objectName: "unreadableMore"
                        visible: screenModel.unreadableFiles.length > 5
                        textFormat: Text.PlainText
                        text: "and " + (screenModel.unreadableFiles.length - 5) + " more"
                        font: Theme.font(12)
                        color: Theme.textSecondary
                    }
                }
                // The selection bar slides in from below while rows are
                // selected, and the list moves with it.
                Item {
                    id: barHolder
                    readonly property bool open: screenModel.selectedCount > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: open ? bar.implicitHeight + Theme.spaceS + Theme.spaceXXS : 0
                    Behavior on Layout.preferredHeight { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                    clip: true
                    SelectionBar {
                        id: bar
                        objectName: "selectionBar"
                        x: Theme.spaceXL
                        y: barHolder.open ? 0 : Theme.spaceL
                        width: parent.width - 2 * Theme.spaceXL
                        height: implicitHeight
                        opacity: barHolder.open ? 1 : 0
                        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        Behavior on opacity { NumberAnimation { duration: 200 } }
                        screen: screenModel
                    }
                }
                ReminderList {
                    objectName: "remindersList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    screen: screenModel
                }
            }
        }
    }

    UndoToastView {
        objectName: "undoToast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spaceL
        toast: screenModel.toast
    }

    // The Plan My Week sheet.
    Popup {
        id: planSheet
        objectName: "planSheetPopup"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        width: root.planSheetWidth
        // As tall as a settings pane is wide, inside the window.
        height: Math.min(Theme.paneWidth, parent.height - Theme.spaceXL - Theme.spaceL)
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            color: Theme.background
            radius: 12
            border.width: 1
            border.color: Theme.separator
        }
        onClosed: screenModel.showPlan = false
        contentItem: Loader {
            focus: true
            active: planSheet.visible
            sourceComponent: PlanSheet {
                objectName: "planSheet"
                onCloseRequested: screenModel.showPlan = false
            }
        }
    }

    // The date pick sheet.
    Popup {
        id: pickSheet
        objectName: "datePickPopup"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        width: Theme.popoverWidth
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            color: Theme.background
            radius: 12
            border.width: 1
            border.color: Theme.separator
        }
        // Escape: nothing moves and the selection stays.
        onClosed: screenModel.cancelPicking()
        contentItem: Loader {
            focus: true
            active: pickSheet.visible
            sourceComponent: DatePickSheet {
                objectName: "datePickSheet"
                screen: screenModel
            }
        }
    }

    // The Delete command on a repeating reminder: this occurrence or the series.
    Dialog {
        id: seriesQuestion
        objectName: "seriesQuestion"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: screenModel.askingSeries
        onRejected: screenModel.answerSeries("")
        contentItem: Label {
            objectName: "seriesQuestionText"
            width: root.seriesQuestionWidth
            text: screenModel.seriesQuestion
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.text
        }
        footer: DialogButtonBox {
            standardButtons: Dialog.Cancel
            Button {
                objectName: "completeOccurrence"
                text: "This Occurrence"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: screenModel.answerSeries("occurrence")
            }
            Button {
                objectName: "endSeries"
                text: "Whole Series"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: screenModel.answerSeries("series")
            }
            onRejected: screenModel.answerSeries("")
        }
    }
}
