// The review step's related notes: notes the user already has on the same
// subject, each with "Add to this note" so that the text can go into one of
// them instead of a near duplicate.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    required property NewNoteSheetModel model

    objectName: "newNoteRelatedSection"
    spacing: Theme.spaceXS

    Label {
        objectName: "newNoteRelatedLine"
        Layout.fillWidth: true
        text: "Related notes you already have. Add to one instead of creating a duplicate?"
        wrapMode: Text.Wrap
        font: Theme.font(11)
        color: Theme.textSecondary
    }
    // A positioner, not the layout, holds the repeated cards: a layout resized
    // before its next frame still holds cards the last change deleted.
    Column {
        Layout.fillWidth: true
        spacing: root.spacing
        visible: relatedCards.count > 0
        Repeater {
            id: relatedCards
            model: root.model.related
            Rectangle {
                id: card
                required property var model
                objectName: "newNoteRelatedCard"
                width: parent.width
                implicitHeight: row.implicitHeight + Theme.spaceL
                radius: Theme.cardRadius(8)
                color: Theme.cardFill
                property string noteId: card.model.id
                RowLayout {
                    id: row
                    anchors.fill: parent
                    anchors.margins: Theme.spaceS
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Label {
                            objectName: "newNoteRelatedTitle"
                            Layout.fillWidth: true
                            text: card.model.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.font(13, Font.Medium)
                            color: Theme.text
                        }
                        Label {
                            objectName: "newNoteRelatedFolder"
                            Layout.fillWidth: true
                            text: card.model.folder
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.font(10)
                            color: Theme.textSecondary
                        }
                    }
                    SecondaryButton {
                        objectName: "newNoteAddToNote"
                        text: "Add to this note"
                        font: Theme.font(11, Font.Medium)
                        leftPadding: Theme.spaceS
                        rightPadding: Theme.spaceS
                        topPadding: Theme.spaceXXS
                        bottomPadding: Theme.spaceXXS
                        enabled: root.model.canAdd
                        onClicked: root.model.addToNote(card.noteId)
                    }
                }
            }
        }
    }
}
