// The main window's toolbar: Home at the leading edge, the mode picker in the
// centre, and the sync item, New Chat and New Note at the trailing side.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property MainWindowModel model

    // The bar's own height; taller only when the picker's text needs it.
    readonly property real barHeight: 2 * Theme.spaceXL + Theme.spaceXS

    objectName: "toolbar"
    implicitHeight: Math.max(barHeight, picker.implicitHeight + Theme.spaceL)
    color: Theme.background

    // The empty band drags the window, as a title bar does.
    MouseArea {
        objectName: "toolbarDragArea"
        readonly property bool movesWindow: true
        anchors.fill: parent
        onPressed: root.Window.window.startSystemMove()
    }

    IconButton {
        objectName: "homeButton"
        anchors.left: parent.left
        anchors.leftMargin: Theme.spaceM
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.model.homeSymbol
        help: "Home  Ctrl+0"
        onClicked: root.model.goHome()
    }

    ModePicker {
        id: picker
        anchors.centerIn: parent
        model: root.model
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: Theme.spaceM
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spaceXS
        SyncStatusItem { status: root.model.syncStatus }
        IconButton {
            objectName: "newChatButton"
            symbol: "bubble.left.and.text.bubble.right"
            help: "New chat (Ctrl+N)"
            Accessible.name: "New Chat"
            onClicked: root.model.newChat()
        }
        NewNoteButton { model: root.model }
    }

    // New Chat's shortcut lives with the toolbar: not on the welcome screen
    // or the agents page, where the toolbar is absent.
    Shortcut {
        sequence: "Ctrl+N"
        enabled: root.visible && root.model.toolbarShown
        onActivated: root.model.newChat()
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.separator
    }
}
