// One note found by the search screen: title and relative date, a preview of
// up to two lines, and the folder with the note's tags; drawn selected when it
// is the note open in the main window. A click anywhere on it opens the note.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string noteTitle
    property string preview
    property bool previewLocked: false
    property string folder
    property var tags: []
    property string date
    property bool isSelected: false
    // The row the keyboard is on (Up and Down in the results).
    property bool keyboardCurrent: false

    objectName: "searchRow"
    readonly property color ownText: isSelected ? Theme.primaryLabel : Theme.text

    hoverEnabled: true
    leftInset: Theme.spaceXS
    rightInset: Theme.spaceXS
    leftPadding: Theme.spaceL
    rightPadding: Theme.spaceL
    topPadding: Theme.spaceS
    bottomPadding: Theme.spaceS
    implicitHeight: topPadding + column.implicitHeight + bottomPadding
    Accessible.name: noteTitle

    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing { inset: 0; corner: Theme.rowRadius }
    background: Rectangle {
        radius: Theme.rowRadius
        color: root.isSelected ? Theme.selectionFill
                               : (root.hovered || root.keyboardCurrent ? Theme.rowHoverFill : "transparent")
        border.width: root.keyboardCurrent ? 1.5 : 0
        border.color: Theme.withAlpha(Theme.accent, 0.7)
    }

    contentItem: Column {
        id: column
        spacing: Theme.spaceXXS

        Item {
            width: parent.width
            implicitHeight: Math.max(titleLabel.implicitHeight, dateLabel.implicitHeight)
            height: implicitHeight
            Label {
                id: titleLabel
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.right: dateLabel.left
                anchors.rightMargin: Theme.spaceS
                anchors.baseline: dateLabel.baseline
                text: root.noteTitle
                font: Theme.font(13, Font.DemiBold)
                color: root.ownText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                id: dateLabel
                textFormat: Text.PlainText
                anchors.right: parent.right
                y: Math.max(0, titleLabel.implicitHeight - implicitHeight)
                text: root.date
                font: Theme.font(11)
                color: root.isSelected ? Theme.withAlpha(Theme.primaryLabel, 0.85) : Theme.textSecondary
            }
        }

        SafePreview {
            visible: root.preview.length > 0
            width: parent.width
            text: root.preview
            locked: root.previewLocked
            font: Theme.font(12)
            lines: 2
            color: root.isSelected ? Theme.withAlpha(Theme.primaryLabel, 0.85) : Theme.textSecondary
        }

        Row {
            id: meta
            spacing: Theme.spaceXS
            width: parent.width
            clip: true
            readonly property color tint: root.isSelected ? Theme.withAlpha(Theme.primaryLabel, 0.75) : Theme.tertiaryText
            Row {
                spacing: Theme.spaceXXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder"
                    color: meta.tint
                    size: Theme.points(11)
                }
                Label {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.folder
                    font: Theme.font(11)
                    color: meta.tint
                }
            }
            Repeater {
                model: root.tags
                Label {
                    required property string modelData
                    textFormat: Text.PlainText
                    text: "#" + modelData
                    font: Theme.font(11)
                    color: meta.tint
                }
            }
        }
    }
}
