// The small floating window of one permission ask, in the current look.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

ThemedWindow {
    id: window
    required property PermissionAskModel model

    title: "Kestrin"
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: Theme.dialogWidth
    // Sized to the view, but never taller than the screen: the text scrolls
    // and the buttons stay in view.
    height: Math.min(view.implicitHeight, Math.max(240, Screen.desktopAvailableHeight - 80))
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
