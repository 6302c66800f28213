// Where your notes live: a donut of the biggest folders (and "Other") with a
// legend of names and counts below it.
import QtQuick
import QtQuick.Shapes
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Column {
    id: root
    required property InsightsScreenModel model
    property real progress: 1
    // The system accent, teal, indigo, mint, purple, gray.
    readonly property var colours: [Theme.accent, "#30B0C7", "#5856D6", "#00C7BE", "#AF52DE", "#8E8E93"]
    readonly property var sectors: model.donut(progress)
    readonly property real donutHeight: 6 * Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS

    objectName: "foldersChart"
    spacing: Theme.spaceM

    Item {
        id: donut
        objectName: "donut"
        width: root.width
        height: root.donutHeight
        readonly property real outer: Math.min(width, height) / 2
        readonly property real inner: outer * 0.62
        // 1.5 pt between sectors, as an angle at each radius.
        readonly property real gapOuter: 1.5 / Math.max(outer, 1) * 180 / Math.PI
        readonly property real gapInner: 1.5 / Math.max(inner, 1) * 180 / Math.PI
        readonly property int drawn: root.sectors.filter(s => s.sweep > 0.01).length

        Repeater {
            model: root.sectors
            Shape {
                id: sector
                required property var modelData
                required property int index
                readonly property bool whole: donut.drawn <= 1
                readonly property real trimOuter: whole ? 0 : Math.min(donut.gapOuter / 2, modelData.sweep / 2)
                readonly property real trimInner: whole ? 0 : Math.min(donut.gapInner / 2, modelData.sweep / 2)
                readonly property real start: modelData.start - 90
                objectName: "donutSector"
                visible: modelData.sweep > 0.01
                anchors.fill: parent
                antialiasing: true
                ShapePath {
                    fillColor: root.colours[sector.index % 6]
                    strokeColor: "transparent"
                    fillRule: ShapePath.OddEvenFill
                    PathAngleArc {
                        centerX: donut.width / 2
                        centerY: donut.height / 2
                        radiusX: donut.outer
                        radiusY: donut.outer
                        startAngle: sector.start + sector.trimOuter
                        sweepAngle: Math.min(359.99, sector.modelData.sweep) - 2 * sector.trimOuter
                    }
                    PathAngleArc {
                        moveToStart: sector.whole
                        centerX: donut.width / 2
                        centerY: donut.height / 2
                        radiusX: donut.inner
                        radiusY: donut.inner
                        startAngle: sector.start + Math.min(359.99, sector.modelData.sweep) - sector.trimInner
                        sweepAngle: -(Math.min(359.99, sector.modelData.sweep) - 2 * sector.trimInner)
                    }
                }
            }
        }
    }

    // A positioner, not a layout: the rows are remade with every reading,
    // and a layout resized before its next frame still holds the deleted ones.
    Column {
        objectName: "folderLegend"
        width: root.width
        spacing: Theme.spaceXS
        Repeater {
            model: root.model.folders
            RowLayout {
                id: legendRow
                required property var model
                required property int index
                objectName: "legendRow"
                width: parent.width
                spacing: Theme.spaceS
                Rectangle {
                    objectName: "legendDot"
                    width: Theme.spaceS
                    height: Theme.spaceS
                    radius: 4
                    color: root.colours[index % 6]
                }
                Label {
                    objectName: "legendName"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: legendRow.model.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.font(12)
                    color: Theme.text
                }
                Label {
                    objectName: "legendCount"
                    textFormat: Text.PlainText
                    text: legendRow.model.countText
                    font: Theme.font(12)
                    color: Theme.tertiaryText
                }
            }
        }
    }
}
