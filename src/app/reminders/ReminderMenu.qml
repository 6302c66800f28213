// A reminder row's context menu: the move targets under "Move To" (or "Move 3
// Reminders To" when it acts on the selection), "Move to List", "Complete"
// and, outside demo mode, the reminders folder in the file manager.
import QtQuick
import Kestrin
import QtQuick.Controls

Menu {
    id: root
    required property RemindersViewModel screen
    property string rowId

    function openFor(id) {
        rowId = id
        popup()
    }

    PlainMenuItem {
        objectName: "menuHeading"
        text: root.screen.selectedCount >= 0 ? root.screen.menuHeading(root.rowId) : ""
        enabled: false
    }
    Repeater {
        model: [
            { label: "Today", target: "today" },
            { label: "Tomorrow", target: "tomorrow" },
            { label: "This Weekend", target: "thisWeekend" },
            { label: "Next Week", target: "nextWeek" },
            { label: "Pick a Date\u2026", target: "pick" },
            { label: "No Date", target: "noDate" },
        ]
        MenuItem {
            required property var modelData
            text: modelData.label
            onTriggered: {
                if (modelData.target === "pick")
                    root.screen.pickDateFor(root.rowId)
                else
                    root.screen.move(root.rowId, modelData.target)
            }
        }
    }
    Menu {
        title: "Move to List"
        Repeater {
            model: root.screen.lists
            PlainMenuItem {
                id: listItem
                required property var model
                text: listItem.model.name
                onTriggered: root.screen.moveToList(root.rowId, listItem.model.id)
            }
        }
    }
    MenuSeparator {}
    MenuItem {
        text: "Complete"
        onTriggered: root.screen.complete(root.rowId)
    }
    MenuItem {
        visible: root.screen.hasFolder
        height: visible ? implicitHeight : 0
        text: "Open Reminders Folder"
        onTriggered: root.screen.openFolder()
    }
}
