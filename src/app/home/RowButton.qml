// One full-width row of a Home card: a plain button that runs `clicked` and
// highlights while the pointer is over it, the whole row being the hit area.
// A row after the first draws the hairline divider above itself.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property bool divider: false
    property string tooltip
    // The one item of the row's label.
    default property alias label: slot.data
    readonly property bool hovered: mouse.containsMouse
    signal clicked()
    signal contextMenuRequested()

    width: parent ? parent.width : implicitWidth
    implicitHeight: dividerSpace + Theme.spaceS + 1 + slot.childrenRect.height + Theme.spaceS + 1
    readonly property real dividerSpace: divider ? 1 : 0

    Rectangle {
        objectName: "rowDivider"
        visible: root.divider
        x: Theme.spaceS
        width: root.width - 2 * Theme.spaceS
        height: 1
        color: Theme.separator
    }
    Rectangle {
        objectName: "rowHighlight"
        y: root.dividerSpace
        width: root.width
        height: root.height - root.dividerSpace
        radius: Theme.rowRadius
        color: root.hovered ? Theme.rowHoverFill : "transparent"
    }
    Item {
        id: slot
        x: Theme.spaceS
        y: root.dividerSpace + Theme.spaceS + 1
        width: root.width - 2 * Theme.spaceS
        height: childrenRect.height
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (event) => {
            if (event.button === Qt.RightButton)
                root.contextMenuRequested()
            else
                root.clicked()
        }
    }
    ToolTip.visible: root.tooltip.length > 0 && root.hovered
    ToolTip.text: root.tooltip
    ToolTip.delay: 600
    Accessible.role: Accessible.Button
}
