// The value axis of a chart: a label for each value at the leading edge and,
// when asked, a horizontal grid line across the plot in the border colour.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property var values: []
    property real scaleTop: 1
    // The plot: where the lines run; labels stand left of plotX.
    property real plotX: 0
    property real plotWidth: 0
    property real plotHeight: 0
    property bool lines: true

    Repeater {
        model: root.values
        Item {
            required property var modelData
            readonly property real lineY: Math.round(root.plotHeight - root.plotHeight * modelData / Math.max(root.scaleTop, 1e-9))
            Rectangle {
                objectName: "gridLine"
                visible: root.lines
                x: root.plotX
                y: parent.lineY
                width: root.plotWidth
                height: 1
                color: Theme.separator
            }
            Label {
                objectName: "axisLabel"
                textFormat: Text.PlainText
                x: 0
                width: root.plotX - (Theme.spaceXS + Theme.spaceXXS)
                y: parent.lineY - height / 2
                horizontalAlignment: Text.AlignRight
                text: String(Math.round(modelData))
                font: Theme.font(10)
                color: Theme.textSecondary
            }
        }
    }
}
