// Seven day cells under the header, today first: each day's load, and a drop
// target that moves the dragged reminders to that day.
import QtQuick
import Kestrin
import QtQuick.Layouts

RowLayout {
    id: root
    required property RemindersViewModel screen
    spacing: Theme.spaceS

    readonly property var days: root.screen.weekDays

    // By count, not by list: a fresh list with every change would delete the
    // cells under the row, and a row resized before its next frame still
    // holds them.
    Repeater {
        model: root.days.length
        DayCell {
            required property int index
            readonly property var modelData: root.days[index]
            objectName: "dayCell"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            name: modelData.name
            dayOfMonth: modelData.dayOfMonth
            count: modelData.count
            today: modelData.today
            tooltip: modelData.tooltip
            onDropped: (texts) => root.screen.dropOnDay(index, texts)
        }
    }
}
