// The text cursor of our fields, drawn just before the insertion point so that
// it never covers the first letter of the text or of the placeholder. The
// field keeps at least 3 points of padding on its leading side for it.
import QtQuick
import Kestrin

Item {
    id: root
    required property Item input
    property bool blinkOn: true

    width: 0
    height: input.cursorRectangle.height

    Rectangle {
        objectName: "textCaretBar"
        x: -(width + 1)
        width: 1.5
        height: parent.height
        color: Theme.text
        visible: root.input.cursorVisible && root.blinkOn
    }

    // Steady while typing, blinking while the field waits.
    Connections {
        target: root.input
        function onCursorPositionChanged() { root.blinkOn = true; blink.restart() }
        function onCursorVisibleChanged() { root.blinkOn = true; blink.restart() }
    }
    Timer {
        id: blink
        interval: 530
        repeat: true
        running: root.input.cursorVisible && root.input.activeFocus
        onTriggered: root.blinkOn = !root.blinkOn
        onRunningChanged: if (!running) root.blinkOn = true
    }
}
