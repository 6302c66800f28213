// When you write: a cell for every hour of every weekday, Sunday on top,
// brighter the more notes were begun then.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property InsightsScreenModel model
    property real progress: 1
    readonly property real axisWidth: Theme.spaceXL + Theme.spaceS + Theme.spaceXXS
    readonly property real plotWidth: Math.max(0, width - axisWidth)
    readonly property real plotHeight: Math.max(0, height - (Theme.spaceL + Theme.spaceXXS))
    readonly property real cellWidth: plotWidth / 24
    readonly property real cellHeight: plotHeight / 7

    objectName: "heatChart"

    Repeater {
        model: root.model.heat
        Rectangle {
            required property var modelData
            objectName: "heatCell"
            x: (modelData.hour + 0.06) * root.cellWidth
            y: (modelData.weekday - 0.92) * root.cellHeight
            width: 0.88 * root.cellWidth
            height: 0.84 * root.cellHeight
            radius: Math.min(3, width / 2, height / 2)
            color: Theme.accent
            opacity: root.model.heatOpacity(modelData.count, root.model.heatScale, root.progress)
        }
    }

    // Hours below: 12a, 6a, 12p, 6p, 12a.
    Repeater {
        model: root.model.hourLabels
        Label {
            required property string modelData
            required property int index
            objectName: "hourLabel"
            textFormat: Text.PlainText
            y: root.plotHeight + Theme.spaceXXS + 1
            x: index === 0 ? 0 : index === 4 ? root.plotWidth - width : index * 6 * root.cellWidth - width / 2
            text: modelData
            font: Theme.font(10)
            color: Theme.textSecondary
        }
    }

    // Weekdays at the trailing edge, one in the middle of each row.
    Repeater {
        model: root.model.weekdays
        Label {
            required property string modelData
            required property int index
            objectName: "weekdayLabel"
            textFormat: Text.PlainText
            x: root.plotWidth + Theme.spaceXS + Theme.spaceXXS
            y: (index + 0.5) * root.cellHeight - height / 2
            text: modelData
            font: Theme.font(10)
            color: Theme.textSecondary
        }
    }
}
