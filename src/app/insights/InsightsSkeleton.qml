// What the Insights screen shows until its first numbers exist: a spinner
// with the number of notes being looked through, and soft placeholder blocks
// in the shapes of the tiles, the written insights and the first charts,
// pulsing gently.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Column {
    id: root
    property int notes: 0
    property string text
    property int cols: 2
    property bool pulse: false
    // The placeholders' sizes: near those of the tiles, the written insights
    // and the first charts they stand in for.
    readonly property real tileHeight: 4 * Theme.spaceXL + Theme.spaceM
    readonly property real writtenHeight: 8 * Theme.spaceXL - Theme.spaceXXS
    readonly property real chartHeight: 12 * Theme.spaceXL - Theme.spaceS
    readonly property real chartWidth: 16 * Theme.spaceXL - Theme.spaceXS

    objectName: "insightsSkeleton"
    spacing: Theme.spaceL

    Component.onCompleted: pulse = true

    SequentialAnimation on opacity {
        running: root.pulse
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 0.55; duration: 900; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 0.55; to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
    }

    component Block: Rectangle {
        objectName: "skeletonBlock"
        radius: Theme.cardRadius(20)
        color: Theme.cardFill
        border.width: 0.5
        border.color: Theme.separator
    }

    RowLayout {
        spacing: Theme.spaceS
        Spinner { objectName: "skeletonSpinner" }
        Label {
            objectName: "skeletonText"
            textFormat: Text.PlainText
            text: root.text
            font: Theme.font(13)
            color: Theme.textSecondary
        }
    }

    Grid {
        id: tiles
        width: root.width
        columns: root.cols >= 3 ? 4 : 2
        columnSpacing: Theme.spaceL
        rowSpacing: Theme.spaceL
        Repeater {
            model: 4
            Block {
                width: (tiles.width - tiles.columnSpacing * (tiles.columns - 1)) / tiles.columns
                height: root.tileHeight
            }
        }
    }

    Block {
        width: root.width
        height: root.writtenHeight
    }

    Row {
        spacing: Theme.spaceL
        Block {
            width: root.width - (second.visible ? second.width + parent.spacing : 0)
            height: root.chartHeight
        }
        Block {
            id: second
            visible: root.cols >= 2
            width: Math.min(root.chartWidth, (root.width - parent.spacing) / 2)
            height: root.chartHeight
        }
    }
}
