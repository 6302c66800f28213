// The note's tags, kept in this program's index only: chips that remove
// themselves, the field to add one, and the model's suggestions under them.
import QtQuick
import Kestrin
import QtQuick.Controls

Column {
    id: root
    required property NoteDetailModel model
    // Fully round, or the preset's smaller rounding.
    readonly property real capsule: Theme.capsuleRadius
    // The field for a new tag: room for a tag of a word or two.
    readonly property real tagFieldWidth: 4 * Theme.spaceXL - Theme.spaceXS - Theme.spaceXXS
    // The button that closes the tag field.
    readonly property real closeButtonSize: Theme.spaceM + Theme.spaceXXS

    objectName: "noteTags"
    spacing: Theme.spaceXS

    FlowLayout {
        objectName: "noteTagRow"
        width: parent.width
        spacing: Theme.spaceXS

        Repeater {
            model: root.model.tags
            TagChip {
                required property string modelData
                objectName: "noteTag"
                tag: modelData
                onRemove: root.model.removeTag(modelData)
            }
        }
        Pill {
            objectName: "noteAddTagPill"
            visible: !root.model.addingTag
            symbol: "plus"
            title: root.model.tags.length === 0 ? "Add tag" : ""
            ToolTip.visible: hovered
            ToolTip.text: "Add a tag (kept in Kestrin, not written into the note)"
            ToolTip.delay: 600
            onClicked: {
                root.model.openTagField()
                tagField.forceActiveFocus()
            }
        }
        Rectangle {
            objectName: "noteTagField"
            visible: root.model.addingTag
            implicitWidth: fieldRow.implicitWidth + 2 * (Theme.spaceS + 1)
            implicitHeight: fieldRow.implicitHeight + Theme.spaceS
            radius: Math.min(root.capsule, height / 2)
            color: Theme.cardFill
            Row {
                id: fieldRow
                x: Theme.spaceS + 1
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spaceXS
                TextField {
                    id: tagField
                    objectName: "noteTagInput"
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.tagFieldWidth
                    placeholderText: "tag"
                    font: Theme.font(12)
                    color: Theme.text
                    background: null
                    padding: 0
                    text: root.model.newTag
                    onTextEdited: root.model.newTag = text
                    onAccepted: root.model.addTag()
                }
                AbstractButton {
                    objectName: "noteSuggestTags"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: !root.model.suggesting
                    implicitWidth: Theme.iconSize
                    implicitHeight: Theme.iconSize
                    ToolTip.visible: hovered
                    ToolTip.text: "Suggest tags with AI"
                    ToolTip.delay: 600
                    Accessible.name: "Suggest tags with AI"
                    hoverEnabled: true
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            visible: !root.model.suggesting
                            name: "lightbulb"
                            color: Theme.textSecondary
                            size: Theme.points(11)
                        }
                        Spinner {
                            anchors.centerIn: parent
                            visible: root.model.suggesting
                            running: root.model.suggesting
                            width: Theme.smallIconSize
                            height: Theme.smallIconSize
                        }
                    }
                    background: null
                    onClicked: root.model.suggestTags()
                }
                AbstractButton {
                    objectName: "noteCloseTagField"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: root.closeButtonSize
                    implicitHeight: root.closeButtonSize
                    Accessible.name: "Close"
                    contentItem: Item {
                        Symbol {
                            anchors.centerIn: parent
                            name: "xmark"
                            color: Theme.textSecondary
                            size: Theme.points(9)
                        }
                    }
                    background: null
                    onClicked: root.model.closeTagField()
                }
            }
        }
    }

    FlowLayout {
        objectName: "noteSuggestionRow"
        visible: root.model.hasSuggestion
        width: parent.width
        spacing: Theme.spaceXS
        Label {
            text: "Suggested"
            font: Theme.font(11)
            color: Theme.textSecondary
            height: Theme.spaceXL
            verticalAlignment: Text.AlignVCenter
        }
        Repeater {
            model: root.model.openSuggestions
            AbstractButton {
                id: suggestion
                required property string modelData
                objectName: "noteSuggestion"
                leftPadding: Theme.spaceS
                rightPadding: Theme.spaceS
                topPadding: Theme.spaceXS
                bottomPadding: Theme.spaceXS
                Accessible.name: modelData
                contentItem: Label {
                    textFormat: Text.PlainText
                    text: "+ #" + suggestion.modelData
                    font: Theme.font(12, Font.Medium)
                    color: Theme.textSecondary
                }
                // A dashed capsule drawn inside the button's edge.
                background: Canvas {
                    property color ink: Theme.withAlpha(Theme.text, 0.25)
                    onInkChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const r = Math.min(root.capsule, (height - 1) / 2)
                        ctx.strokeStyle = ink
                        ctx.lineWidth = 1
                        ctx.setLineDash([3, 2])
                        ctx.beginPath()
                        ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
                        ctx.stroke()
                    }
                }
                onClicked: root.model.acceptSuggestion(modelData)
            }
        }
    }
}
