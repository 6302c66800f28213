// An on/off switch in the look: a capsule track in the accent colour when on
// and a neutral one when off, with a white knob that slides across.
import QtQuick
import QtQuick.Controls
import Kestrin

Switch {
    id: root
    padding: 0
    spacing: 0
    text: ""
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    hoverEnabled: true
    // The track's height; its width is a knob's travel more.
    readonly property real trackHeight: Theme.spaceXL - Theme.spaceXXS

    indicator: Rectangle {
        objectName: "toggleTrack"
        implicitWidth: implicitHeight + Theme.spaceL
        implicitHeight: root.trackHeight
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        radius: height / 2
        color: root.checked ? Theme.primaryFill
                            : Theme.withAlpha(Theme.text, root.hovered ? 0.22 : 0.16)
        opacity: root.enabled ? 1.0 : 0.45
        FocusRing { target: root; corner: height / 2 }
        Behavior on color { ColorAnimation { duration: 120 } }

        Rectangle {
            objectName: "toggleKnob"
            width: parent.height - 2 * Theme.spaceXXS
            height: width
            radius: width / 2
            y: Theme.spaceXXS
            x: root.checked ? parent.width - width - Theme.spaceXXS : Theme.spaceXXS
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
    }
    contentItem: Item {}
}
