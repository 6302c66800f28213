// The main layout's content area: the screen of the current mode, in the wide
// layout from 1080 points of width, else the narrow one.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel model
    readonly property bool wideLayout: width >= 1080

    onWideLayoutChanged: if (width > 0) model.wide = wideLayout
    Component.onCompleted: if (width > 0) model.wide = wideLayout

    ModePlaceholder {
        anchors.fill: parent
        title: root.model.mode
    }
}
