// The help window ("help"): one window, brought forward when opened again. Its
// content is made with the window; the topic it shows is the help centre's.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    property KestrinApp app
    objectName: "help"
    title: "Kestrin Help"
    width: view.implicitWidth
    height: view.implicitHeight
    minimumWidth: 760
    minimumHeight: 520

    // The size check runs once the window is on screen with its frame.
    onVisibleChanged: if (visible) Qt.callLater(view.model.keepOnScreen)

    HelpView {
        id: view
        anchors.fill: parent
    }

    Connections {
        target: view.model
        function onSettingsRequested() { if (window.app) window.app.openSettings() }
        function onCloseRequested() { window.close() }
    }
}
