// The small indeterminate progress indicator: twelve spokes round the centre,
// the brightest one stepping on while it runs. Drawn with plain rectangles so
// that it paints at any size in every scene-graph backend.
import QtQuick
import Kestrin

Item {
    id: root
    property bool running: true
    property color color: Theme.textSecondary
    property int phase: 0

    implicitWidth: Theme.iconSize
    implicitHeight: Theme.iconSize

    Repeater {
        model: 12
        Rectangle {
            required property int index
            readonly property int behind: (root.phase - index + 12) % 12
            x: (root.width - width) / 2
            y: 0
            width: Math.max(1.5, Math.min(root.width, root.height) * 0.1)
            height: Math.min(root.width, root.height) * 0.3
            radius: width / 2
            color: root.color
            antialiasing: true
            opacity: 1.0 - behind * 0.07
            transform: Rotation {
                origin.x: width / 2
                origin.y: root.height / 2
                angle: index * 30
            }
        }
    }

    Timer {
        interval: 83
        repeat: true
        running: root.running && root.visible
        onTriggered: root.phase = (root.phase + 1) % 12
    }
}
