// Seven day cells under the header, today first: each day's load, and a drop
// target that moves the dragged reminders to that day.
import QtQuick
import Kestrin
import QtQuick.Layouts

RowLayout {
    id: root
    required property RemindersViewModel screen
    spacing: Theme.spaceS

    Repeater {
        model: root.screen.weekDays
        DayCell {
            required property var modelData
            required property int index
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
