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

    // Steady while typing, blinking while the field waits, as long as the
    // desktop blinks cursors: none (CursorBlink's rest after ten idle
    // seconds) leaves it showing and nothing waking to redraw it.
    readonly property int flashTime: Qt.styleHints.cursorFlashTime
    Connections {
        target: root.input
        // Only a running blink starts over: restart() would start one the
        // binding has stopped (a field changed while not focused), for good.
        function onCursorPositionChanged() { root.blinkOn = true; if (blink.running) blink.restart() }
        function onCursorVisibleChanged() { root.blinkOn = true; if (blink.running) blink.restart() }
    }
    Timer {
        id: blink
        objectName: "textCaretBlink"
        interval: root.flashTime > 0 ? root.flashTime / 2 : 530
        repeat: true
        running: root.input.cursorVisible && root.input.activeFocus && root.flashTime > 0
        onTriggered: root.blinkOn = !root.blinkOn
        onRunningChanged: if (!running) root.blinkOn = true
    }
}
