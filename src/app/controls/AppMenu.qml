// A menu of the main window's menu bar in the current look: its items show
// the key that does the same at the trailing edge, as Linux menus do. Its
// rows are made from `entries` (actions, null for a separator) once the
// window's first frame is drawn: a closed menu is not in that frame.
import QtQuick
import QtQuick.Controls
import Kestrin

Menu {
    id: root
    property var entries: []
    property bool filled: false
    readonly property bool ready: FirstFrame.drawn
    property Component separator: Component { MenuSeparator {} }

    delegate: MenuRow {}
    font: Theme.font(13)
    background: Rectangle {
        implicitWidth: Theme.menuWidth
        radius: 6
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator
    }

    // Opened from the keyboard (Alt and the underlined letter) the first row
    // is current, so Return runs it and the arrows move from it.
    onOpened: if (currentIndex < 0) currentIndex = 0
    onClosed: currentIndex = -1

    onReadyChanged: fill()
    Component.onCompleted: fill()
    function fill() {
        if (filled || !ready)
            return
        filled = true
        for (const entry of entries) {
            if (entry)
                root.addAction(entry)
            else
                root.addItem(root.separator.createObject(root.contentItem))
        }
    }
}
