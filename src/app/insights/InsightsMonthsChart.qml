// Notes written: a bar for each of the last twelve months with the average
// as a dashed rule across them.
import QtQuick
import QtQuick.Shapes
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property InsightsScreenModel model
    property real progress: 1
    readonly property var axis: model.monthAxis
    readonly property real scaleTop: axis.length > 1 ? axis[axis.length - 1] : 1
    readonly property real plotX: Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS
    readonly property real plotWidth: Math.max(0, width - plotX)
    readonly property real plotHeight: Math.max(0, height - (Theme.spaceL + Theme.spaceXXS))
    readonly property real bin: plotWidth / Math.max(1, model.months.length)

    objectName: "monthsChart"

    InsightsYAxis {
        anchors.fill: parent
        values: root.axis
        scaleTop: root.scaleTop
        plotX: root.plotX
        plotWidth: root.plotWidth
        plotHeight: root.plotHeight
    }

    Repeater {
        model: root.model.months
        Item {
            required property var modelData
            required property int index
            x: root.plotX + index * root.bin
            width: root.bin
            height: root.height
            Rectangle {
                objectName: "monthBar"
                readonly property real value: modelData.count * root.progress
                width: Math.max(1, root.bin * 0.62)
                x: (parent.width - width) / 2
                height: root.plotHeight * value / root.scaleTop
                y: root.plotHeight - height
                radius: Math.min(5, width / 2, height / 2)
                visible: height > 0.5
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.15) }
                    GradientStop { position: 1; color: Theme.accent }
                }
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

    // The average: a dashed rule, 4 on and 4 off.
    Shape {
        id: rule
        objectName: "averageRule"
        readonly property real ruleY: Math.round(root.plotHeight - root.plotHeight * root.model.monthlyAverage * root.progress / root.scaleTop) + 0.5
        x: root.plotX
        width: root.plotWidth
        height: root.height
        ShapePath {
            strokeColor: Theme.tertiaryText
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 4]
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            fillColor: "transparent"
            startX: 0
            startY: rule.ruleY
            PathLine { x: rule.width; y: rule.ruleY }
        }
    }
}
