// "New Note": a click writes a note; holding it or clicking its arrow opens
// the menu of the three ways to start one.
import QtQuick
import Kestrin
import QtQuick.Controls

Row {
    id: root
    required property MainWindowModel model
    objectName: "newNoteButton"
    spacing: 0
    // The arrow that opens the other ways to start a note.
    readonly property real arrowWidth: Theme.spaceM + Theme.spaceXXS

    TourAnchor { step: 2 }

    AbstractButton {
        id: main
        objectName: "newNoteWrite"
        hoverEnabled: true
        implicitWidth: Theme.iconButtonWidth
        implicitHeight: Theme.controlHeight
        Accessible.name: "New Note"
        ToolTip.visible: hovered
        ToolTip.text: "New note (Shift+Ctrl+N)  ·  hold for more"
        ToolTip.delay: 600
        onClicked: root.model.openNewNote(false)
        onPressAndHold: menu.popup(root, 0, root.height)
        Keys.onReturnPressed: main.clicked()
        Keys.onEnterPressed: main.clicked()
        FocusRing {}
        contentItem: Item {
            Symbol { anchors.centerIn: parent; name: "square.and.pencil"; color: Theme.withAlpha(Theme.text, 0.8); size: Theme.points(15) }
        }
        background: Rectangle {
            radius: Theme.iconButtonRadius
            color: main.hovered ? Theme.withAlpha(Theme.text, Theme.systemLook ? 0.11 : 0.08) : "transparent"
        }
    }
    AbstractButton {
        id: arrow
        objectName: "newNoteMore"
        hoverEnabled: true
        implicitWidth: root.arrowWidth
        implicitHeight: Theme.controlHeight
        Accessible.name: "More ways to start a note"
        onClicked: menu.popup(root, 0, root.height)
        Keys.onReturnPressed: arrow.clicked()
        Keys.onEnterPressed: arrow.clicked()
        FocusRing {}
        contentItem: Item {
            Symbol { anchors.centerIn: parent; name: "chevron.down"; color: Theme.withAlpha(Theme.text, 0.7); size: 9 }
        }
        background: Rectangle {
            radius: Theme.iconButtonRadius
            color: arrow.hovered ? Theme.withAlpha(Theme.text, Theme.systemLook ? 0.11 : 0.08) : "transparent"
        }
    }
    Menu {
        id: menu
        MenuItem { text: "Write a Note"; onTriggered: root.model.openNewNote(false) }
        MenuItem { text: "Dictate a Note"; onTriggered: root.model.openNewNote(true) }
        MenuItem { text: "Note from Clipboard"; onTriggered: root.model.noteFromClipboard() }
    }
}
