// The proposed "About the links" section, waiting for the person to add it to
// the end of the note or to drop it.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property NoteDetailModel model

    objectName: "noteLinkCard"
    implicitHeight: column.implicitHeight + 2 * Theme.spaceM
    radius: Theme.cardRadius(10)
    color: Theme.cardFill

    Column {
        id: column
        x: Theme.spaceM
        y: Theme.spaceM
        width: root.width - 2 * Theme.spaceM
        spacing: Theme.spaceS
        Label {
            text: "This will be added to the end of the note:"
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        TextEdit {
            objectName: "noteLinkDraft"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Theme.font(12)
            color: Theme.text
            text: root.model.linkDraft
        }
        Row {
            spacing: Theme.spaceXS
            Pill {
                objectName: "noteLinkAdd"
                title: "Add to note"
                symbol: "plus"
                prominent: true
                enabled: !root.model.busy
                opacity: enabled ? 1 : 0.4
                onClicked: root.model.addLinkSection()
            }
            Pill {
                objectName: "noteLinkCancel"
                title: "Cancel"
                symbol: "xmark"
                onClicked: root.model.discardLinkSection()
            }
        }
    }
}
