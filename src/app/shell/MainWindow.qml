// The main window: "Kestrin", at least 900 × 620, with the application's menu
// commands; its content is ContentView.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property KestrinApp app
    required property MainWindowModel model

    title: "Kestrin"
    minimumWidth: 900
    minimumHeight: 620
    width: 1100
    height: 720

    menuBar: MenuBar {
        background: Rectangle {
            implicitHeight: 30
            color: Theme.background
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.separator }
        }
        AppMenu {
            title: "&Kestrin"
            Action { text: "About Kestrin"; onTriggered: window.app.showAbout() }
            MenuSeparator {}
            Action { text: "Settings…"; shortcut: "Ctrl+,"; onTriggered: window.app.openSettings() }
            MenuSeparator {}
            Action { text: "Quit Kestrin"; shortcut: "Ctrl+Q"; onTriggered: window.app.quit() }
        }
        AppMenu {
            title: "&File"
            Action { text: "New Window"; onTriggered: window.app.openMainWindow() }
            Action { text: "Close Window"; shortcut: "Ctrl+W"; onTriggered: window.close() }
        }
        AppMenu {
            title: "&View"
            Action { text: "Appearance…"; shortcut: "Ctrl+Shift+A"; onTriggered: Notifications.postShowAppearance() }
        }
        AppMenu {
            title: "&Help"
            Action { text: "Kestrin Help"; shortcut: "Ctrl+?"; onTriggered: window.app.openHelp() }
            MenuSeparator {}
            Action { text: "Show Tour"; onTriggered: Notifications.postShowTour() }
            Action { text: "Permissions…"; onTriggered: Notifications.postShowPermissions() }
        }
    }

    // F1 is where people look for help on this platform.
    Shortcut { sequence: StandardKey.HelpContents; onActivated: window.app.openHelp() }

    Connections {
        target: window.model
        function onOpenHelpRequested() { window.app.openHelp() }
        function onOpenSettingsRequested() { window.app.openSettings() }
    }

    ContentView {
        anchors.fill: parent
        model: window.model
    }
}
