// The review step's folder: a picker of every folder (with its note count)
// and a chip for each folder the model proposes, with its probability; the
// chip of the chosen folder is highlighted.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    required property NewNoteSheetModel model
    readonly property real pickerWidth: Theme.menuWidth + Theme.spaceS + Theme.spaceXXS

    objectName: "newNoteFolderSection"
    spacing: Theme.spaceXS

    Label {
        text: "Folder"
        font: Theme.font(11)
        color: Theme.textSecondary
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceS
        PlainComboBox {
            objectName: "newNoteFolderPicker"
            Layout.preferredWidth: root.pickerWidth
            model: root.model.folders
            textRole: "label"
            valueRole: "id"
            font: Theme.font(13)
            currentIndex: root.model.folderIndex
            onActivated: (index) => root.model.folderIndex = index
        }
        // A positioner, not the layout, holds the repeated chips: a layout resized
        // before its next frame still holds chips the last change deleted.
        Row {
            spacing: Theme.spaceS
            visible: folderChips.count > 0
            Repeater {
                id: folderChips
                model: root.model.suggestions
                AbstractButton {
                    id: chip
                    required property var modelData
                    objectName: "newNoteFolderChip"
                    leftPadding: Theme.spaceS
                    rightPadding: Theme.spaceS
                    topPadding: Theme.spaceXS
                    bottomPadding: Theme.spaceXS
                    text: modelData.label
                    font: Theme.font(11)
                    property bool chosen: modelData.folderId === root.model.folderId
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: chip.text
                        font: chip.font
                        color: Theme.text
                    }
                    background: Rectangle {
                        objectName: "newNoteFolderChipFill"
                        radius: Math.min(Theme.capsuleRadius, height / 2)
                        color: chip.chosen ? Theme.withAlpha(Theme.text, 0.16) : Theme.cardFill
                    }
                    onClicked: root.model.chooseFolder(modelData.folderId)
                }
            }
        }
        Spinner {
            objectName: "newNoteFolderWorking"
            visible: root.model.working
            running: visible
        }
        Item { Layout.fillWidth: true }
    }
}
