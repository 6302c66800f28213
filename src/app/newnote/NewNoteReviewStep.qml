// The new-note sheet's review step: the title and body as the model (or the
// user) wrote them, the folder, the dictation's transcript, related notes the
// text could go into instead, and Back / "Save to your notes".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    required property NewNoteSheetModel model
    // The body's field keeps a few lines in view, however short the sheet.
    readonly property real bodyMinimumHeight: 3 * Theme.spaceXL + Theme.spaceS

    objectName: "newNoteReview"
    spacing: Theme.spaceM

    TextField {
        id: titleField
        objectName: "newNoteTitle"
        Layout.fillWidth: true
        placeholderText: "Title"
        font: Theme.font(16, Font.DemiBold)
        color: Theme.text
        selectByMouse: true
        text: root.model.title
        onTextChanged: if (text !== root.model.title) root.model.title = text
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: root.bodyMinimumHeight
        background: Rectangle {
            radius: Theme.cardRadius(10)
            color: Theme.cardFill
        }
        TextArea {
            objectName: "newNoteBody"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.font(14.5)
            color: Theme.text
            padding: Theme.spaceS
            selectByMouse: true
            background: null
            text: root.model.text
            onTextChanged: if (text !== root.model.text) root.model.text = text
        }
    }

    NewNoteFolderSection {
        Layout.fillWidth: true
        model: root.model
    }

    NewNoteTranscript {
        Layout.fillWidth: true
        visible: root.model.transcript.length > 0
        model: root.model
    }

    NewNoteRelated {
        Layout.fillWidth: true
        visible: root.model.related.count > 0
        model: root.model
    }

    RowLayout {
        Layout.fillWidth: true
        SecondaryButton {
            objectName: "newNoteBack"
            text: "Back"
            onClicked: root.model.back()
        }
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "newNoteSaving"
            visible: root.model.saving
            running: visible
        }
        PrimaryButton {
            id: saveButton
            objectName: "newNoteSave"
            text: "Save to your notes"
            enabled: root.model.canSave
            contentItem: SheetButtonLabel { button: saveButton; symbol: "checkmark"; primary: true }
            onClicked: root.model.save()
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.visible && root.model.canSave
        onActivated: root.model.save()
    }
}
