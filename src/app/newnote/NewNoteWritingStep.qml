// The new-note sheet's writing step, one of three faces: the recording panel
// while the recorder records; the progress of a capture or a recording being
// turned into a note (with the captured picture); else the editor for rough
// text with Dictate, "Write it myself" and "Organize with AI".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    required property NewNoteSheetModel model
    readonly property bool recordingFace: model.recording
    readonly property bool processingFace: !recordingFace && model.stage.length > 0
    readonly property bool writingFace: !recordingFace && !processingFace
    readonly property real spinnerSize: 2 * Theme.spaceL

    // What is typed once the sheet is up goes into the editor.
    function takeFocus() {
        if (root.writingFace)
            editor.forceActiveFocus()
    }

    NewNoteRecordingPanel {
        anchors.fill: parent
        visible: root.recordingFace
        model: root.model
    }

    // Processing: the picture, the spinner and the stage, centred.
    ColumnLayout {
        objectName: "newNoteProcessing"
        anchors.fill: parent
        visible: root.processingFace
        spacing: Theme.spaceM
        Item { Layout.fillHeight: true }
        RoundedPicture {
            id: picture
            objectName: "newNoteCapturePicture"
            Layout.alignment: Qt.AlignHCenter
            visible: root.model.hasCapturePicture
            source: root.model.capturePicture
            radius: Theme.cardRadius(8)
            outline: Theme.separator
            readonly property real fitScale: Math.min(1, 180 / Math.max(1, sourceSize.height),
                                                      root.width / Math.max(1, sourceSize.width))
            Layout.preferredWidth: sourceSize.width * fitScale
            Layout.preferredHeight: sourceSize.height * fitScale
        }
        Spinner {
            objectName: "newNoteProgress"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: root.spinnerSize
            implicitHeight: root.spinnerSize
            running: root.processingFace
        }
        Label {
            objectName: "newNoteStage"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.model.stage
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font: Theme.font(13)
        }
        Item { Layout.fillHeight: true }
    }

    // The writing area.
    ColumnLayout {
        objectName: "newNoteWriting"
        anchors.fill: parent
        visible: root.writingFace
        spacing: Theme.spaceM

        // The captured picture the note is made of, shown while the text is
        // written too (and after a try that failed), never left unseen.
        RowLayout {
            objectName: "newNoteCaptureStrip"
            visible: root.model.hasCapturePicture
            Layout.fillWidth: true
            spacing: Theme.spaceM
            RoundedPicture {
                objectName: "newNoteCaptureThumb"
                source: root.writingFace ? root.model.capturePicture : ""
                radius: Theme.cardRadius(8)
                outline: Theme.separator
                readonly property real fitScale: Math.min(1, 96 / Math.max(1, sourceSize.height),
                                                          root.width / 2 / Math.max(1, sourceSize.width))
                Layout.preferredWidth: sourceSize.width * fitScale
                Layout.preferredHeight: sourceSize.height * fitScale
            }
            Label {
                objectName: "newNoteCaptureCaption"
                Layout.fillWidth: true
                text: root.model.captureSummary + "\nOrganize with AI makes a note of this picture; anything you type goes with it."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
        Label {
            objectName: "newNotePrompt"
            Layout.fillWidth: true
            text: "Speak your mind, or paste rough text. The AI tidies it up and picks a folder."
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.textSecondary
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: root.writingFace
            background: Rectangle {
                radius: Theme.cardRadius(10)
                color: Theme.cardFill
            }
            TextArea {
                id: editor
                objectName: "newNoteEditor"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: Theme.font(14.5)
                color: Theme.text
                padding: Theme.spaceS
                selectByMouse: true
                focus: root.writingFace
                background: null
                text: root.model.raw
                onTextChanged: if (text !== root.model.raw) root.model.raw = text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            SecondaryButton {
                id: dictateButton
                objectName: "newNoteDictate"
                large: true
                text: "Dictate"
                contentItem: SheetButtonLabel { button: dictateButton; symbol: "mic.fill"; symbolSize: Theme.points(14) }
                onClicked: root.model.beginDictation()
            }
            SecondaryButton {
                objectName: "newNoteWriteMyself"
                text: "Write it myself"
                enabled: root.model.canWriteMyself
                onClicked: root.model.writeMyself()
            }
            Item { Layout.fillWidth: true }
            Spinner {
                objectName: "newNoteWorking"
                visible: root.model.working
                running: visible
            }
            PrimaryButton {
                id: organizeButton
                objectName: "newNoteOrganize"
                text: "Organize with AI"
                enabled: root.model.canOrganize
                contentItem: SheetButtonLabel { button: organizeButton; symbol: "text.badge.checkmark"; primary: true }
                onClicked: root.model.organize()
            }
        }
        Label {
            objectName: "newNoteVoiceNotice"
            Layout.fillWidth: true
            text: "Voice is sent to OpenRouter to be transcribed and is not kept on this computer."
            wrapMode: Text.Wrap
            font: Theme.font(10)
            color: Theme.tertiaryText
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.visible && root.writingFace && root.model.canOrganize
        onActivated: root.model.organize()
    }
}
