// The main window's root view: the toolbar over the screen that fills the
// window (the welcome screen while no key is saved, else the main layout),
// rebuilt from scratch whenever the look changes.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Window

Rectangle {
    id: root
    required property MainWindowModel model

    color: Theme.background

    // The work started when the window's root is shown: --select-first and
    // the key task (a sync whenever a key is saved).
    Component.onCompleted: model.rootShown()

    // The window's keyboard shortcuts, on every screen.
    Shortcut { sequence: "Ctrl+0"; onActivated: root.model.goHome() }
    Shortcut { sequence: "Ctrl+1"; onActivated: root.model.mode = "Ask" }
    Shortcut { sequence: "Ctrl+2"; onActivated: root.model.focusSearch() }
    Shortcut { sequence: "Ctrl+3"; onActivated: root.model.switchToMode("Reminders") }
    Shortcut { sequence: "Ctrl+4"; onActivated: root.model.switchToMode("Insights") }
    Shortcut { sequence: "Ctrl+F"; onActivated: root.model.focusSearch() }
    Shortcut { sequence: "Ctrl+Alt+N"; onActivated: root.model.openNewNote(true) }
    Shortcut { sequence: "Ctrl+Shift+N"; onActivated: root.model.openNewNote(false) }
    Shortcut { sequence: "Ctrl+Shift+V"; onActivated: root.model.noteFromClipboard() }

    // Files, addresses, text and pictures dropped anywhere on the window become
    // a note; drags that start inside the window go to their own targets.
    readonly property WindowDrops drops: root.model.makeDrops(root)
    Binding {
        target: root.drops
        property: "window"
        value: root.Window.window
    }
    DropArea {
        id: dropArea
        objectName: "windowDropArea"
        anchors.fill: parent
        enabled: !root.model.noteRequestOpen
        onEntered: (drag) => { if (drag.source) drag.accepted = false }
        onDropped: (drop) => {
            drop.accept()
            root.drops.take()
        }
    }

    // Present only on the main layout; on the welcome screen and the agents
    // page the window has no toolbar (and no New Chat shortcut).
    Loader {
        id: toolbar
        objectName: "toolbar"
        active: root.model.toolbarShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: active && item ? item.implicitHeight : 0
        sourceComponent: Toolbar { model: root.model }
    }

    // The updater's strip: the content's first row, no space when empty.
    UpdateBanner {
        id: updateBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: toolbar.bottom
    }

    // A screen's types load when it first shows: with a key saved the
    // window never waits for the welcome screen's, nor they for the main ones.
    Loader {
        id: screen
        objectName: "contentLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: updateBanner.bottom
        anchors.bottom: parent.bottom
        readonly property string name: root.model.screen
        // Keyed on the theme's version: every view inside starts afresh.
        readonly property int themeVersion: Theme.version
        onNameChanged: show()
        onThemeVersionChanged: show()
        Component.onCompleted: show()
        function show() {
            source = ""
            if (name === "welcome")
                setSource("Welcome.qml", { model: root.model.welcome })
            else if (name === "agents")
                setSource("AgentsOnboarding.qml", { store: root.model.store })
            else
                setSource("MainLayout.qml", { model: root.model })
        }
    }
    Connections {
        target: root.model.screen === "agents" ? screen.item : null
        ignoreUnknownSignals: true
        function onFinished() { root.model.finishAgentsPage() }
    }

    // Its types (and Qt Quick Shapes, for the dashed edge) load with the
    // first drag the window takes: most runs see none, and a start that
    // loaded them had them in its work.
    Loader {
        objectName: "dropOverlayLoader"
        anchors.fill: parent
        z: 20
        active: false
        visible: dropArea.containsDrag
        onVisibleChanged: if (visible) active = true
        source: "DropOverlay.qml"
    }
    // The new-note sheet, over whatever screen shows.
    NewNoteSheetHost {
        window: root.model
    }
}
