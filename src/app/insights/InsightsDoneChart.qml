// Reminders completed: the completions of each of the last eight weeks as a
// soft area under a smooth line, with a point on every week.
import QtQuick
import QtQuick.Shapes
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property InsightsScreenModel model
    property real progress: 1
    readonly property var axis: model.doneAxis
    readonly property real scaleTop: axis.length > 1 ? axis[axis.length - 1] : 1
    readonly property real plotX: Theme.spaceXL
    readonly property real plotWidth: Math.max(0, width - plotX)
    readonly property real plotHeight: Math.max(0, height - (Theme.spaceL + Theme.spaceXXS))
    readonly property real bin: plotWidth / Math.max(1, model.done.length)
    // A day's point.
    readonly property real dotSize: Theme.spaceXS + Theme.spaceXXS

    objectName: "doneChart"

    InsightsYAxis {
        anchors.fill: parent
        values: root.axis
        scaleTop: root.scaleTop
        plotX: root.plotX
        plotWidth: root.plotWidth
        plotHeight: root.plotHeight
    }

    Shape {
        objectName: "doneArea"
        x: root.plotX
        width: root.plotWidth
        height: root.plotHeight
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: 0; y2: root.plotHeight
                GradientStop { position: 0; color: Theme.withAlpha(Theme.accent, 0.35) }
                GradientStop { position: 1; color: Theme.withAlpha(Theme.accent, 0.02) }
            }
            PathSvg { path: root.model.completedPath(root.plotWidth, root.plotHeight, root.scaleTop, root.progress, true) }
        }
    }
    Shape {
        objectName: "doneLine"
        x: root.plotX
        width: root.plotWidth
        height: root.plotHeight
        ShapePath {
            strokeColor: Theme.accent
            strokeWidth: 2.5
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            fillColor: "transparent"
            PathSvg { path: root.model.completedPath(root.plotWidth, root.plotHeight, root.scaleTop, root.progress, false) }
        }
    }

    Repeater {
        model: root.model.done
        Item {
            required property var modelData
            required property int index
            x: root.plotX + index * root.bin
            width: root.bin
            height: root.height
            // 28 square points: a dot about 6 pt across.
            Rectangle {
                objectName: "donePoint"
                width: root.dotSize
                height: root.dotSize
                radius: 3
                x: (parent.width - width) / 2
                y: root.plotHeight - root.plotHeight * modelData.count * root.progress / root.scaleTop - height / 2
                color: Theme.accent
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
