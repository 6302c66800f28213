// Coming up: the reminders due on each of the next fourteen days, today's
// bar in the full accent colour.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property InsightsScreenModel model
    property real progress: 1
    readonly property var axis: model.dueAxis
    readonly property real scaleTop: axis.length > 1 ? axis[axis.length - 1] : 1
    readonly property real plotX: Theme.spaceXL
    readonly property real plotWidth: Math.max(0, width - plotX)
    readonly property real plotHeight: Math.max(0, height - (Theme.spaceL + Theme.spaceXXS))
    readonly property real bin: plotWidth / Math.max(1, model.due.length)

    objectName: "dueChart"

    InsightsYAxis {
        anchors.fill: parent
        values: root.axis
        scaleTop: root.scaleTop
        plotX: root.plotX
        plotWidth: root.plotWidth
        plotHeight: root.plotHeight
        lines: false
    }

    Repeater {
        model: root.model.due
        Item {
            required property var modelData
            required property int index
            x: root.plotX + index * root.bin
            width: root.bin
            height: root.height
            Rectangle {
                objectName: "dueBar"
                width: Math.max(1, root.bin * 0.62)
                x: (parent.width - width) / 2
                height: root.plotHeight * modelData.count * root.progress / root.scaleTop
                y: root.plotHeight - height
                radius: Math.min(4, width / 2, height / 2)
                visible: height > 0.5
                color: modelData.today ? Theme.accent : Theme.withAlpha(Theme.accent, 0.45)
            }
            Label {
                textFormat: Text.PlainText
                y: root.plotHeight + Theme.spaceXXS + 1
                x: (parent.width - width) / 2
                text: modelData.label
                font: Theme.font(10)
                color: Theme.textSecondary
            }
        }
    }
}
