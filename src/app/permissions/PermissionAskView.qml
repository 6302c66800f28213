// What one permission is for, what happens without it, and the buttons that
// ask the system, open where the setting lives, or reopen Kestrin.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property PermissionAskModel model

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 48

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: root.width - 48
        spacing: 16

        Symbol {
            name: root.model.symbol
            color: Theme.accent
            size: 30
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: root.model.question
                font: Theme.displayFont(19, Font.DemiBold)
            }
            Label {
                text: root.model.tag
                font: Theme.font(11, Font.Medium)
                color: Theme.tertiaryText
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: root.model.points
                RowLayout {
                    id: point
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Symbol {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 3
                        name: "checkmark"
                        color: Theme.tertiaryText
                        size: Theme.points(10)
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        text: point.modelData
                        font: Theme.font(13)
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label {
                Layout.fillWidth: true
                visible: root.model.systemNote.length > 0
                wrapMode: Text.WordWrap
                text: root.model.systemNote
                font: Theme.font(12)
                color: Theme.textSecondary
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: root.model.consequence
                font: Theme.font(12)
                color: Theme.textSecondary
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "You can change this any time in Settings → Permissions."
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            Button {
                text: root.model.firstButton
                font: Theme.font(13)
                onClicked: root.model.pressFirst()
            }
            PrimaryButton {
                text: root.model.secondButton
                enabled: root.model.secondEnabled
                onClicked: root.model.pressSecond()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.model.firstIsCancel
        onActivated: root.model.pressFirst()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.model.secondIsDefault && root.model.secondEnabled
        onActivated: root.model.pressSecond()
    }
}
