// The main window: "Kestrin", at least 900 × 620, with the application's menu
// commands; its content is ContentView.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property KestrinApp app
    required property MainWindowModel model
    // The menu bar's height: a control's and a little.
    readonly property real menuBarHeight: Theme.controlHeight + Theme.spaceXXS

    title: "Kestrin"
    minimumWidth: 900
    minimumHeight: 620
    width: 1100
    height: 720

    // The menu commands: their keys work from the start; the menus make
    // their rows once the window has drawn.
    Action { id: aboutAction; text: "About Kestrin"; onTriggered: window.app.showAbout() }
    Action { id: settingsAction; text: "Settings…"; shortcut: "Ctrl+,"; onTriggered: window.app.openSettings() }
    Action { id: quitAction; text: "Quit Kestrin"; shortcut: "Ctrl+Q"; onTriggered: window.app.quit() }
    Action { id: newWindowAction; text: "New Window"; onTriggered: window.app.openMainWindow() }
    Action { id: closeAction; text: "Close Window"; shortcut: "Ctrl+W"; onTriggered: window.close() }
    Action { id: appearanceAction; text: "Appearance…"; shortcut: "Ctrl+Shift+A"; onTriggered: Notifications.postShowAppearance() }
    Action { id: helpAction; text: "Kestrin Help"; shortcut: "Ctrl+?"; onTriggered: window.app.openHelp() }
    Action { id: tourAction; text: "Show Tour"; onTriggered: Notifications.postShowTour() }
    Action { id: permissionsAction; text: "Permissions…"; onTriggered: Notifications.postShowPermissions() }

    menuBar: MenuBar {
        background: Rectangle {
            implicitHeight: window.menuBarHeight
            color: Theme.background
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.separator }
        }
        AppMenu {
            title: "&Kestrin"
            entries: [aboutAction, null, settingsAction, null, quitAction]
        }
        AppMenu {
            title: "&File"
            entries: [newWindowAction, closeAction]
        }
        AppMenu {
            title: "&View"
            entries: [appearanceAction]
        }
        AppMenu {
            title: "&Help"
            entries: [helpAction, null, tourAction, permissionsAction]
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
