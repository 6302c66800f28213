// The main window's new-note sheet: shown while the window holds a new-note
// request, made afresh for each request (a newer one replaces an open sheet
// and its unsaved text). The sheet's model takes the request; a made note is
// selected in the window; closing the sheet clears the request.
import QtQuick
import QtQuick.Controls
import Kestrin

Item {
    id: root
    required property MainWindowModel window
    // The model of the sheet on screen; null while none shows.
    property NewNoteSheetModel sheet: null

    // The view of an older request goes first (it stops its recorder), then
    // its model; the model's running tasks drop their results.
    function reload() {
        loader.source = ""
        if (root.sheet)
            root.sheet.destroy()
        root.sheet = null
        if (!root.window.noteRequestOpen) {
            popup.close()
            return
        }
        const made = sheetModel.createObject(root, { store: root.window.store })
        made.loadRequest(root.window.state)
        root.sheet = made
        loader.setSource("NewNoteSheet.qml", { model: made })
        popup.open()
        // A sheet that replaces an open one gets the keyboard as well.
        if (popup.opened && loader.item)
            loader.item.takeFocus()
    }

    Component.onCompleted: if (window.noteRequestOpen) reload()
    Component.onDestruction: loader.source = ""

    Connections {
        target: root.window
        function onNoteRequestChanged() { root.reload() }
    }

    Component {
        id: sheetModel
        NewNoteSheetModel {
            onCreated: (id) => root.window.selectNote(id)
            onCloseRequested: root.window.closeNewNote()
        }
    }

    Popup {
        id: popup
        objectName: "newNoteSheetPopup"
        // Over the window's content, below its menu bar. The host itself has
        // no size, so it never stands over the toolbar's band.
        parent: root.parent
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        width: loader.item ? loader.item.implicitWidth : 0
        height: loader.item ? Math.min(loader.item.implicitHeight, parent ? parent.height - Theme.spaceXL : Infinity) : 0
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.max(0, Math.round((parent.height - height) / 2)) : 0
        onOpened: if (loader.item) loader.item.takeFocus()
        background: Rectangle {
            color: Theme.background
            radius: 12
            border.width: 1
            border.color: Theme.separator
        }
        contentItem: Loader {
            id: loader
            focus: true
        }
        // The modal sheet holds the window's shortcuts back; the new-note
        // commands still reach it and replace the sheet with a fresh one.
        Shortcut {
            sequence: "Ctrl+Shift+N"
            enabled: popup.visible
            onActivated: root.window.openNewNote(false)
        }
        Shortcut {
            sequence: "Ctrl+Alt+N"
            enabled: popup.visible
            onActivated: root.window.openNewNote(true)
        }
    }
}
