// One block of a help page, drawn by its kind: heading, paragraph, note,
// bulleted or numbered list, two-column table, or an action's control.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    required property var block
    required property HelpViewModel help
    // A table's column of keys: wide enough for two or three words of a key.
    readonly property real tableKeyWidth: 8 * Theme.spaceXL - Theme.spaceXXS

    implicitHeight: loader.item ? loader.item.implicitHeight + loader.y : 0

    Loader {
        id: loader
        width: root.width
        // Headings take a little more room above them.
        y: root.block.kind === "h" ? Theme.spaceXS + Theme.spaceXXS : 0
        sourceComponent: {
            switch (root.block.kind) {
            case "h": return heading
            case "p": return paragraph
            case "note": return note
            case "bullets": return bullets
            case "steps": return steps
            case "table": return table
            case "action": return action
            }
            return null
        }
    }

    Component {
        id: heading
        Label {
            objectName: "helpHeading"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: root.block.text
            font: Theme.font(15, Font.DemiBold)
            color: Theme.text
        }
    }

    Component {
        id: paragraph
        TextEdit {
            objectName: "helpParagraph"
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            textFormat: TextEdit.PlainText
            text: root.block.text
            font: Theme.bodyFont
            color: Theme.withAlpha(Theme.text, 0.9)
            selectionColor: Theme.accent
            selectedTextColor: Theme.primaryLabel
        }
    }

    Component {
        id: note
        Rectangle {
            objectName: "helpNote"
            implicitHeight: noteText.implicitHeight + 2 * Theme.spaceM
            radius: Theme.cardRadius(10)
            color: Theme.cardFill
            Label {
                id: noteText
                textFormat: Text.PlainText
                x: Theme.spaceM
                y: Theme.spaceM
                width: parent.width - 2 * Theme.spaceM
                wrapMode: Text.Wrap
                text: root.block.text
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
    }

    Component {
        id: bullets
        ColumnLayout {
            objectName: "helpBullets"
            spacing: Theme.spaceXS
            Repeater {
                model: root.block.items
                RowLayout {
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: Theme.spaceS
                    Label {
                        Layout.alignment: Qt.AlignTop
                        text: "•"
                        color: Theme.accentText
                        font: Theme.bodyFont
                    }
                    Label {
                        objectName: "helpBulletText"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: modelData
                        font: Theme.bodyFont
                        color: Theme.text
                    }
                }
            }
        }
    }

    Component {
        id: steps
        ColumnLayout {
            objectName: "helpSteps"
            spacing: Theme.spaceS
            Repeater {
                model: root.block.items
                RowLayout {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: Theme.spaceS
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: Theme.largeIconSize
                        implicitHeight: Theme.largeIconSize
                        radius: 10
                        color: Theme.cardFill
                        Label {
                            objectName: "helpStepNumber"
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: String(index + 1)
                            font: Theme.font(11, Font.DemiBold)
                            color: Theme.text
                        }
                    }
                    Label {
                        objectName: "helpStepText"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        wrapMode: Text.Wrap
                        text: modelData
                        font: Theme.bodyFont
                        color: Theme.text
                    }
                }
            }
        }
    }

    Component {
        id: table
        Rectangle {
            objectName: "helpTable"
            implicitHeight: rows.implicitHeight
            radius: Theme.cardRadius(8)
            color: "transparent"
            clip: true
            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0
                Repeater {
                    model: root.block.rows
                    Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "helpTableRow_" + index
                        Layout.fillWidth: true
                        implicitHeight: Math.max(key.implicitHeight, value.implicitHeight) + 2 * (Theme.spaceS - 1)
                        radius: Theme.cardRadius(8)
                        // The first, third, … rows are tinted.
                        color: index % 2 === 0 ? Theme.withAlpha(Theme.cardFill, 0.6) : "transparent"
                        readonly property real inset: Theme.spaceS + Theme.spaceXXS
                        Label {
                            id: key
                            objectName: "helpTableKey"
                            textFormat: Text.PlainText
                            x: parent.inset
                            y: Theme.spaceS - 1
                            width: root.tableKeyWidth
                            wrapMode: Text.Wrap
                            text: modelData.key
                            font: Theme.font(12.5, Font.DemiBold)
                            color: Theme.text
                        }
                        Label {
                            id: value
                            objectName: "helpTableValue"
                            textFormat: Text.PlainText
                            x: key.x + key.width
                            y: Theme.spaceS - 1
                            width: Math.max(0, parent.width - x - parent.inset)
                            wrapMode: Text.Wrap
                            text: modelData.value
                            font: Theme.bodyFont
                            color: Theme.textSecondary
                        }
                    }
                }
            }
        }
    }

    Component {
        id: action
        HelpActionView {
            action: root.block.action
            agent: root.block.agent
            help: root.help
        }
    }
}
