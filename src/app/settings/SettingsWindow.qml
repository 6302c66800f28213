// The settings window: the settings view, sized by the tab it shows.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

ThemedWindow {
    id: window
    required property KestrinApp app
    required property Store store
    required property ThemeEngine theme
    title: "Settings"
    // As tall as the tab, within what the screen leaves free for windows
    // (taller tabs scroll); the application keeps the window, title bar
    // included, inside it, shrinking it as far as the minimum.
    readonly property int room: Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight - 48 : view.implicitHeight
    // How far a taller tab lets the window shrink.
    readonly property real shortestHeight: Theme.popoverWidth + Theme.spaceXL + Theme.spaceL
    width: Theme.paneWidth
    height: Math.min(view.implicitHeight, room)
    minimumWidth: Theme.paneWidth
    maximumWidth: Theme.paneWidth
    minimumHeight: Math.min(view.implicitHeight, shortestHeight)
    maximumHeight: view.implicitHeight
    onHeightChanged: if (visible) window.app.keepInside(window)

    // Closed from the keyboard like the other windows.
    Shortcut {
        objectName: "settingsCloseShortcut"
        sequences: ["Escape", StandardKey.Close]
        onActivated: window.close()
    }

    SettingsView {
        id: view
        anchors.fill: parent
        store: window.store
        theme: window.theme
        onHelpRequested: window.app.openHelp()
    }
}
