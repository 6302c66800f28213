// The recording panel of the new-note sheet: a red microphone disc that
// swells with the input level, the elapsed time, a hint, and Cancel (the
// recording is dropped) and "Stop & make note" (the model writes the note).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    required property NewNoteSheetModel model
    readonly property real level: model.recorder ? model.recorder.level : 0
    readonly property color red: Theme.dark ? "#FF453A" : "#FF3B30"
    // The disc the level swells, and the red button at its centre.
    readonly property real discSize: 5 * Theme.spaceXL + Theme.spaceS + Theme.spaceXXS
    readonly property real micSize: 3 * Theme.spaceXL + Theme.spaceM

    objectName: "newNoteRecordingPanel"

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: Theme.spaceL

        Item {
            objectName: "newNoteMicDisc"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.discSize
            height: width
            Rectangle {
                objectName: "newNoteLevelCircle"
                anchors.centerIn: parent
                width: parent.width
                height: parent.height
                radius: width / 2
                color: Theme.withAlpha(root.red, 0.14)
                scale: 1 + 0.5 * root.level
                Behavior on scale { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }
            }
            Rectangle {
                anchors.centerIn: parent
                width: root.micSize
                height: width
                radius: width / 2
                color: root.red
            }
            Symbol {
                anchors.centerIn: parent
                name: "mic.fill"
                size: Theme.points(30)
                color: "white"
            }
        }
        Label {
            objectName: "newNoteElapsed"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.model.elapsed
            font.family: "monospace"
            font.pixelSize: 30
            font.weight: Font.Medium
            color: Theme.text
        }
        Label {
            objectName: "newNoteRecordingHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Speak freely. Ums and false starts are fine."
            font: Theme.font(13)
            color: Theme.textSecondary
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.spaceM
            SecondaryButton {
                objectName: "newNoteRecordingCancel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                onClicked: root.model.cancelRecording()
            }
            PrimaryButton {
                id: stopButton
                objectName: "newNoteStop"
                anchors.verticalCenter: parent.verticalCenter
                large: true
                text: "Stop & make note"
                contentItem: SheetButtonLabel {
                    button: stopButton
                    symbol: "stop.fill"
                    primary: true
                    symbolSize: Theme.points(14)
                }
                onClicked: root.model.stopAndTranscribe()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.visible
        onActivated: root.model.cancelRecording()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.visible
        onActivated: root.model.stopAndTranscribe()
    }
}
