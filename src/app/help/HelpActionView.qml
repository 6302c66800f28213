// The control of a help page's action block: connect an agent, copy the
// example prompt, open the permissions sheet or the tour, open the settings,
// reveal the capture log, or check for updates.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    required property string action
    property string agent
    required property HelpViewModel help

    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: root.width
        sourceComponent: {
            switch (root.action) {
            case "connect": return connect
            case "copyPrompt": return copyPrompt
            case "permissions": return permissions
            case "tour": return tour
            case "agentsSettings": return agentsSettings
            case "captureLog": return captureLog
            case "checkUpdates": return checkUpdates
            }
            return null
        }
    }

    Component {
        id: connect
        ColumnLayout {
            id: connectBlock
            readonly property var row: root.help.connectRows[root.agent] || ({})
            objectName: "helpConnect_" + root.agent
            spacing: Theme.spaceXS
            RowLayout {
                Layout.topMargin: Theme.spaceXXS
                spacing: Theme.spaceS
                PrimaryButton {
                    objectName: "helpConnectButton_" + root.agent
                    text: connectBlock.row.button || ""
                    onClicked: root.help.connectAgent(root.agent)
                }
                Label {
                    objectName: "helpConnectStatus_" + root.agent
                    textFormat: Text.PlainText
                    text: connectBlock.row.status || ""
                    font: Theme.font(12)
                    color: Theme.textSecondary
                }
            }
            Label {
                objectName: "helpConnectMessage_" + root.agent
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.spaceXXS
                visible: text.length > 0
                wrapMode: Text.Wrap
                text: connectBlock.row.message || ""
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
    }

    Component {
        id: copyPrompt
        RowLayout {
            spacing: Theme.spaceS
            Rectangle {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                implicitHeight: prompt.implicitHeight + 2 * (Theme.spaceS + Theme.spaceXXS)
                radius: Theme.cardRadius(8)
                color: Theme.cardFill
                TextEdit {
                    id: prompt
                    objectName: "helpExamplePrompt"
                    x: Theme.spaceS + Theme.spaceXXS
                    y: Theme.spaceS + Theme.spaceXXS
                    width: parent.width - 2 * (Theme.spaceS + Theme.spaceXXS)
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    textFormat: TextEdit.PlainText
                    text: root.help.examplePrompt
                    font: Theme.font(12.5)
                    color: Theme.text
                }
            }
            Pill {
                objectName: "helpCopyPrompt"
                Layout.alignment: Qt.AlignTop
                title: root.help.copied ? "Copied" : "Copy"
                symbol: "doc.on.doc"
                onClicked: root.help.copyExamplePrompt()
            }
        }
    }

    Component {
        id: permissions
        RowLayout {
            Pill {
                objectName: "helpPermissions"
                title: "Open the Permissions screen"
                symbol: "checkmark.shield"
                onClicked: root.help.showPermissions()
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: tour
        RowLayout {
            Pill {
                objectName: "helpTour"
                title: "Show the tour"
                symbol: "play.circle"
                onClicked: root.help.showTour()
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: agentsSettings
        RowLayout {
            LinkButton {
                objectName: "helpAgentsSettings"
                text: "Open Settings → Agents"
                font: Theme.font(12, Font.Medium)
                onClicked: root.help.openAgentsSettings()
                contentItem: RowLayout {
                    spacing: Theme.spaceXS
                    Symbol { name: "gearshape"; size: Theme.points(12); color: Theme.accentText }
                    Label {
                        text: "Open Settings → Agents"
                        font: Theme.font(12, Font.Medium)
                        color: Theme.accentText
                    }
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: captureLog
        RowLayout {
            Pill {
                objectName: "helpCaptureLog"
                title: "Reveal the capture log"
                symbol: "doc.text.magnifyingglass"
                onClicked: root.help.revealCaptureLog()
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: checkUpdates
        RowLayout {
            spacing: Theme.spaceS
            Pill {
                objectName: "helpCheckUpdates"
                title: "Check for updates"
                symbol: "arrow.down.circle"
                onClicked: root.help.checkNow()
            }
            Label {
                objectName: "helpUpdateStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.help.updateStatus
                font: Theme.font(12)
                color: Theme.textSecondary
            }
        }
    }
}
