// The top of the Reminders screen: the title with the counts line, "Plan My
// Week" while two or more reminders are overdue, the "Lists" menu that hides
// and shows whole lists, and the field that adds a reminder for today.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    required property RemindersViewModel screen
    spacing: Theme.spaceM

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceS
        ColumnLayout {
            Layout.alignment: Qt.AlignBaseline
            spacing: Theme.spaceXXS
            Label {
                text: "Reminders"
                font: Theme.displayFont(28, Font.Bold)
                color: Theme.text
            }
            Label {
                objectName: "countsLine"
                textFormat: Text.PlainText
                text: root.screen.countsLine
                font: Theme.font(13)
                color: Theme.textSecondary
            }
        }
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "planButton"
            visible: root.screen.canPlan
            text: "Plan My Week"
            contentItem: Row {
                spacing: Theme.spaceXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "calendar.badge.clock"
                    color: Theme.primaryLabel
                    size: Theme.points(13)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Plan My Week"
                    font: Theme.font(13, Font.Medium)
                    color: Theme.primaryLabel
                }
            }
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Spread the overdue reminders over the coming weekdays. You see the plan first."
            onClicked: root.screen.showPlan = true
        }
        AbstractButton {
            id: listsButton
            objectName: "listsMenuButton"
            hoverEnabled: true
            padding: Theme.spaceXS
            ToolTip.visible: hovered && !listsMenu.visible
            ToolTip.delay: 600
            ToolTip.text: "Choose which lists to show"
            Accessible.name: "Lists"
            contentItem: Row {
                spacing: Theme.spaceXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "line.3.horizontal.decrease.circle"
                    color: Theme.accentText
                    size: Theme.points(14)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Lists"
                    font: Theme.font(13)
                    color: Theme.accentText
                }
            }
            background: null
            onClicked: listsMenu.open()
            Menu {
                id: listsMenu
                objectName: "listsMenu"
                y: listsButton.height
                Repeater {
                    model: root.screen.lists
                    PlainMenuItem {
                        id: listToggle
                        required property var model
                        objectName: "listToggle"
                        text: listToggle.model.name
                        checkable: true
                        checked: listToggle.model.shown
                        icon.source: "image://symbol/circle.fill?color=" + encodeURIComponent(String(listToggle.model.color))
                        icon.color: "transparent"
                        onTriggered: root.screen.toggleList(listToggle.model.id)
                    }
                }
            }
        }
    }

    // The new-reminder field.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: fieldRow.implicitHeight + Theme.spaceL + Theme.spaceXS
        radius: Theme.cardRadius(10)
        color: Theme.surface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? (Theme.systemLook ? Theme.withAlpha(Theme.accent, 0.55) : Theme.accent)
                                        : Theme.separator
        RowLayout {
            id: fieldRow
            anchors.fill: parent
            anchors.leftMargin: Theme.spaceM
            anchors.rightMargin: Theme.spaceM
            anchors.topMargin: Theme.spaceS
            anchors.bottomMargin: Theme.spaceS
            spacing: Theme.spaceS
            Symbol {
                name: "plus.circle.fill"
                color: Theme.accentText
                size: Theme.points(17)
            }
            TextField {
                id: field
                objectName: "newReminderField"
                Layout.fillWidth: true
                placeholderText: "New reminder for today"
                placeholderTextColor: Theme.tertiaryText
                font: Theme.font(14)
                color: Theme.text
                background: null
                leftPadding: Theme.spaceXXS
                rightPadding: 0
                topPadding: 0
                bottomPadding: 0
                cursorDelegate: TextCaret { input: field }
                text: root.screen.newTitle
                onTextEdited: root.screen.newTitle = text
                onAccepted: root.screen.submitNew()
            }
        }
    }
    Label {
        objectName: "createError"
        textFormat: Text.PlainText
        Layout.fillWidth: true
        visible: root.screen.createError.length > 0
        text: root.screen.createError
        wrapMode: Text.Wrap
        font: Theme.font(12)
        color: Theme.alertText
    }
}
