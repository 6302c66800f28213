// The day sections as one list: each section's header (a drop target), then
// its reminder rows, which select, drag, tick and open their menu. The space
// bar and Delete complete the selection.
import QtQuick
import Kestrin
import QtQuick.Controls

ListView {
    id: list
    required property RemindersViewModel screen

    clip: true
    focus: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    model: screen.rows
    bottomMargin: 70 // room for the undo notice
    ScrollBar.vertical: ScrollBar {
        policy: list.contentHeight > list.height + 0.5 ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }

    Keys.onSpacePressed: (event) => { event.accepted = list.screen.spaceBar() }
    Keys.onDeletePressed: list.screen.deleteCommand()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Backspace) {
            list.screen.deleteCommand()
            event.accepted = true
        }
    }

    Connections {
        target: list.screen
        function onScrollToRow(row) {
            list.positionViewAtIndex(row, ListView.Center)
        }
    }

    ReminderMenu {
        id: menu
        screen: list.screen
    }

    delegate: Item {
        id: slot
        required property int index
        required property string kind
        required property string sectionKey
        required property string title
        required property int count
        required property bool tinted
        required property bool planLink
        required property bool acceptsDrop
        required property string reminderId
        required property string notes
        required property bool notesLocked
        required property bool marks
        required property string dueText
        required property bool dueOverdue
        required property bool repeats
        required property string listName
        required property color listColor
        required property bool hasList
        required property bool selected
        required property bool ticked

        width: list.width
        height: kind === "header" ? header.implicitHeight
                : kind === "empty" ? emptyLine.implicitHeight
                : rowItem.implicitHeight

        SectionHeader {
            id: header
            objectName: "sectionHeader"
            visible: slot.kind === "header"
            x: Theme.spaceXL
            width: parent.width - 2 * Theme.spaceXL
            sectionTitle: slot.title
            count: slot.count
            tinted: slot.tinted
            planLink: slot.planLink
            onPlanRequested: list.screen.showPlan = true
            onDropped: (texts) => list.screen.dropOnSection(slot.sectionKey, texts)
        }
        Label {
            id: emptyLine
            objectName: "emptyLine"
            textFormat: Text.PlainText
            visible: slot.kind === "empty"
            x: Theme.spaceXL + Theme.spaceM
            topPadding: Theme.spaceXS
            bottomPadding: Theme.spaceXS
            text: slot.title
            font: Theme.font(12)
            color: Theme.tertiaryText
        }
        ReminderRow {
            id: rowItem
            objectName: "reminderRow"
            visible: slot.kind === "reminder"
            x: Theme.spaceXL
            width: parent.width - 2 * Theme.spaceXL
            reminderId: slot.reminderId
            reminderTitle: slot.title
            notes: slot.notes
            notesLocked: slot.notesLocked
            marks: slot.marks
            dueText: slot.dueText
            dueOverdue: slot.dueOverdue
            repeats: slot.repeats
            listName: slot.listName
            listColor: slot.listColor
            hasList: slot.hasList
            selected: slot.selected
            ticked: slot.ticked
            // Read again whenever the selection changes.
            dragText: slot.kind === "reminder" && list.screen.selection.length >= 0 ? list.screen.dragText(slot.reminderId) : ""
            onTickClicked: list.screen.tick(slot.reminderId)
            onClicked: (modifiers) => {
                list.forceActiveFocus()
                list.screen.click(slot.reminderId, modifiers)
            }
            onMenuRequested: menu.openFor(slot.reminderId)
        }
    }
}
