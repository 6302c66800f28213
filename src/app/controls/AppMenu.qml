// A menu of the main window's menu bar in the current look: its items show
// the key that does the same at the trailing edge, as Linux menus do.
import QtQuick
import QtQuick.Controls
import Kestrin

Menu {
    id: root
    delegate: MenuRow {}
    font: Theme.font(13)
    background: Rectangle {
        implicitWidth: 220
        radius: 6
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator
    }
}
