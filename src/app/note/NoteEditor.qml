// The note's text as a plain-text editor: the text, then "Rewrite with AI"
// with its instruction popover, Cancel and Save, then where the text goes.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Column {
    id: root
    required property NoteDetailModel model

    objectName: "noteEditor"
    spacing: Theme.spaceS

    Shortcut {
        sequence: "Ctrl+S"
        enabled: root.visible && !root.model.busy
        onActivated: root.model.save()
    }
    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.model.cancelEditing()
    }

    TextArea {
        id: editor
        objectName: "noteEditorText"
        textFormat: TextEdit.PlainText
        width: parent.width
        // Room to write: at least as tall as a popover is wide.
        height: Math.max(Theme.popoverWidth, implicitHeight)
        wrapMode: TextEdit.Wrap
        font: Theme.font(14.5)
        color: Theme.text
        padding: Theme.spaceS
        selectByMouse: true
        text: root.model.draft
        onTextChanged: if (text !== root.model.draft) root.model.draft = text
        background: Rectangle {
            radius: Theme.cardRadius(10)
            color: Theme.cardFill
        }
    }

    RowLayout {
        width: parent.width
        spacing: Theme.spaceS
        Pill {
            id: rewritePill
            objectName: "noteRewritePill"
            title: "Rewrite with AI"
            symbol: "pencil.line"
            onClicked: popover.visible ? popover.close() : popover.open()

            Popup {
                id: popover
                objectName: "noteRewritePopover"
                y: rewritePill.height + Theme.spaceXS + Theme.spaceXXS
                padding: Theme.spaceM
                focus: true
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                onOpened: instructionField.forceActiveFocus()
                background: Rectangle {
                    color: Theme.background
                    radius: 10
                    border.width: 1
                    border.color: Theme.separator
                }
                contentItem: Column {
                    spacing: Theme.spaceS
                    Label {
                        text: "What should change?"
                        font: Theme.font(11)
                        color: Theme.textSecondary
                    }
                    TextField {
                        id: instructionField
                        objectName: "noteRewriteInstruction"
                        width: Theme.popoverWidth
                        placeholderText: "e.g. tidy up, make it shorter, translate to Spanish"
                        font: Theme.font(13)
                        text: root.model.instruction
                        onTextEdited: root.model.instruction = text
                        onAccepted: {
                            popover.close()
                            root.model.rewrite()
                        }
                    }
                    RowLayout {
                        width: Theme.popoverWidth
                        Item { Layout.fillWidth: true }
                        PrimaryButton {
                            objectName: "noteRewriteButton"
                            text: "Rewrite"
                            enabled: root.model.instruction.length > 0
                            onClicked: {
                                popover.close()
                                root.model.rewrite()
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true }
        SecondaryButton {
            objectName: "noteCancelButton"
            text: "Cancel"
            onClicked: root.model.cancelEditing()
        }
        PrimaryButton {
            objectName: "noteSaveButton"
            text: "Save"
            enabled: !root.model.busy
            onClicked: root.model.save()
            contentItem: Row {
                spacing: Theme.spaceXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark"
                    color: Theme.primaryLabel
                    size: Theme.points(11)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Save"
                    font: Theme.font(13, Font.Medium)
                    color: Theme.primaryLabel
                }
            }
        }
    }

    Label {
        width: parent.width
        text: "Saved straight into the note. The previous version is kept so you can restore it."
        font: Theme.font(10)
        color: Theme.tertiaryText
        wrapMode: Text.Wrap
    }
}
