// The ring round the control that holds the keyboard, drawn only when the
// keyboard put it there (Tab, Shift+Tab, a shortcut), never after a click.
// Placed inside the control; `inset` draws it inside the control's edge
// where a frame would clip it.
import QtQuick
import Kestrin

Rectangle {
    id: ring
    // What holds the keyboard: a control (its visualFocus) or a plain item.
    property Item target: parent
    property bool shown: target ? (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus) : false
    property real inset: -Theme.spaceXXS
    property real corner: Theme.iconButtonRadius

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: inset
    z: 100
    visible: shown
    color: "transparent"
    radius: corner > 0 ? corner - inset : 0
    border.width: 2
    border.color: Theme.accent
    // Drawn with its control, never taken for one by the keyboard or the pointer.
    enabled: false
}
