// The main window's toolbar: Home at the leading edge, the mode picker in the
// centre, and the sync item, New Chat and New Note at the trailing side.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property MainWindowModel model

    implicitHeight: 52
    color: Theme.background

    IconButton {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        symbol: root.model.homeSymbol
        help: "Home  Ctrl+0"
        onClicked: root.model.goHome()
    }

    ModePicker {
        id: picker
        anchors.centerIn: parent
        width: 340
        model: root.model
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        SyncStatusItem { status: root.model.syncStatus }
        IconButton {
            symbol: "bubble.left.and.text.bubble.right"
            help: "New chat (Ctrl+N)"
            Accessible.name: "New Chat"
            onClicked: root.model.newChat()
        }
        NewNoteButton { model: root.model }
    }

    Shortcut {
        sequence: "Ctrl+N"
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
