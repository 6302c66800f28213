// The small floating window of one permission ask, in the current look.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property PermissionAskModel model

    title: "Kestrin"
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: 440
    height: view.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    PermissionAskView {
        id: view
        anchors.fill: parent
        model: window.model
    }
}
