// The review step's "Original transcript" of a dictated note: collapsed at
// first; opened, the words the model heard and a button that adds them to
// the end of the note's text.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    required property NewNoteSheetModel model
    property bool expanded: false
    // Past this height the transcript scrolls.
    readonly property real transcriptMaximumHeight: 5 * Theme.spaceXL

    objectName: "newNoteTranscriptSection"
    spacing: 0

    AbstractButton {
        id: disclosure
        objectName: "newNoteTranscriptToggle"
        padding: 0
        text: "Original transcript"
        font: Theme.font(11)
        onClicked: root.expanded = !root.expanded
        contentItem: Row {
            spacing: Theme.spaceXS
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: root.expanded ? "chevron.down" : "chevron.right"
                size: Theme.points(9)
                color: Theme.textSecondary
            }
            Label {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: disclosure.text
                font: disclosure.font
                color: Theme.text
            }
        }
        background: null
    }

    ColumnLayout {
        objectName: "newNoteTranscriptContent"
        Layout.fillWidth: true
        Layout.topMargin: Theme.spaceXS
        visible: root.expanded
        spacing: Theme.spaceXS
        TextEdit {
            objectName: "newNoteTranscriptText"
            textFormat: TextEdit.PlainText
            Layout.fillWidth: true
            Layout.maximumHeight: root.transcriptMaximumHeight
            clip: true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: root.model.transcript
            font: Theme.font(13)
            color: Theme.text
            selectionColor: Theme.selectionFill
        }
        SecondaryButton {
            objectName: "newNoteAddTranscript"
            text: "Add transcript to the end of the note"
            font: Theme.font(11, Font.Medium)
            leftPadding: Theme.spaceS
            rightPadding: Theme.spaceS
            topPadding: Theme.spaceXXS
            bottomPadding: Theme.spaceXXS
            onClicked: root.model.addTranscript()
        }
    }
}
