// A menu item whose text is shown as written: list and folder names come from
// outside and are never read as markup. Its icon, when it has one, sits before
// the text as in the style's own item.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

MenuItem {
    id: control

    contentItem: Row {
        readonly property real arrowPadding: control.subMenu && control.arrow ? control.arrow.width + control.spacing : 0
        readonly property real indicatorPadding: control.checkable && control.indicator ? control.indicator.width + control.spacing : 0
        leftPadding: !control.mirrored ? indicatorPadding : arrowPadding
        rightPadding: control.mirrored ? indicatorPadding : arrowPadding
        spacing: control.spacing
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            visible: String(control.icon.source).length > 0
            source: control.icon.source
            sourceSize: Qt.size(control.icon.width, control.icon.height)
            color: control.icon.color
        }
        Label {
            objectName: "plainMenuItemText"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.palette.windowText
            opacity: control.enabled ? 1 : 0.5
        }
    }
}
