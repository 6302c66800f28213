// The settings window: the settings view, sized by the tab it shows.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property KestrinApp app
    required property Store store
    required property ThemeEngine theme
    title: "Settings"
    width: 560
    height: view.implicitHeight
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: view.implicitHeight
    maximumHeight: view.implicitHeight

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
