// The new-note sheet: the header with the step's name and Cancel, the step
// (writing, or review once the note has a title and body) and the error line
// under it; 620 wide, 400 high while writing and 700 on review. Coming on
// screen prepares the sheet; going away stops the recorder and deletes any
// recording.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    required property NewNoteSheetModel model
    // Writing needs little room; review shows the whole note.
    readonly property real writingHeight: 16 * Theme.spaceXL + Theme.spaceL
    readonly property real reviewHeight: 29 * Theme.spaceXL + Theme.spaceXS
    readonly property real noteSheetWidth: Theme.sheetWidth + Theme.spaceL + Theme.spaceXS

    objectName: "newNoteSheet"
    implicitWidth: noteSheetWidth
    implicitHeight: model.step === 0 ? writingHeight : reviewHeight

    Component.onCompleted: model.prepare()
    Component.onDestruction: model.discardRecording()

    // "Cancel": closes the sheet; nothing is saved. While recording, the
    // recording panel's own Cancel takes Escape.
    function cancel() { root.model.closeRequested() }
    function takeFocus() { writingStep.takeFocus() }
    Shortcut {
        sequence: "Escape"
        enabled: !root.model.recording
        onActivated: root.cancel()
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.background
    }

    Item {
        id: frame
        objectName: "newNoteFrame"
        anchors.centerIn: parent
        width: Math.min(root.width, root.implicitWidth)
        height: Math.min(root.height, root.implicitHeight)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Theme.spaceXL
            spacing: Theme.spaceM

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "newNoteHeading"
                    textFormat: Text.PlainText
                    text: root.model.heading
                    font: {
                        const f = Theme.displayFont(20, Font.DemiBold)
                        f.letterSpacing = -0.3
                        return f
                    }
                    color: Theme.text
                }
                Item { Layout.fillWidth: true }
                SecondaryButton {
                    objectName: "newNoteCancel"
                    text: "Cancel"
                    onClicked: root.cancel()
                }
            }

            Item {
                objectName: "newNoteContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                NewNoteWritingStep {
                    id: writingStep
                    anchors.fill: parent
                    visible: root.model.step === 0
                    model: root.model
                }
                Loader {
                    anchors.fill: parent
                    active: root.model.step !== 0
                    visible: active
                    sourceComponent: NewNoteReviewStep { model: root.model }
                }
            }

            Label {
                objectName: "newNoteError"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: root.model.hasError
                text: root.model.error
                wrapMode: Text.Wrap
                font: Theme.font(11)
                color: Theme.alertText
            }
        }
    }
}
