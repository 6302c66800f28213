// The main window's root view: the toolbar over the screen that fills the
// window (the welcome screen while no key is saved, else the main layout),
// rebuilt from scratch whenever the look changes.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property MainWindowModel model

    color: Theme.background

    Toolbar {
        id: toolbar
        visible: root.model.toolbarShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible ? implicitHeight : 0
        model: root.model
    }

    Loader {
        id: screen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
        anchors.bottom: parent.bottom
        // Keyed on the theme's version: every view inside starts afresh.
        property int themeVersion: Theme.version
        onThemeVersionChanged: { active = false; active = true }
        sourceComponent: root.model.screen === "welcome" ? welcomeScreen
                       : root.model.screen === "agents" ? agentsScreen : mainScreen
    }

    Component {
        id: welcomeScreen
        Welcome { model: root.model.welcome }
    }
    Component {
        id: agentsScreen
        Loader {
            source: "AgentsOnboarding.qml"
        }
    }
    Component {
        id: mainScreen
        MainLayout { model: root.model }
    }
}
