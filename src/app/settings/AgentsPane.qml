// The Agents pane: agent rows, what agents can do (hidden folders, masking,
// writing), and the terminal section. `compact` leaves out the help link,
// the switches and the terminal section (the onboarding page).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

ColumnLayout {
    id: root
    property Store store
    property bool compact: false
    property AgentsPaneModel model: AgentsPaneModel { store: root.store; compact: root.compact }
    // The folder list's height: fewer rows in the compact pane.
    readonly property real folderListHeight: 9 * Theme.spaceXL + Theme.spaceXS
    readonly property real compactFolderListHeight: 6 * Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS
    signal helpRequested()

    objectName: "agentsPane"
    spacing: Theme.spaceXL

    Connections {
        target: root.model
        function onHelpRequested() { root.helpRequested() }
    }

    LinkButton {
        objectName: "agentsHelpLink"
        visible: !root.compact
        text: "Step-by-step: connect Claude Code and try it"
        font: Theme.font(12, Font.Medium)
        onClicked: root.model.openHelp()
    }

    // Agents.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceS
        Label { text: "Agents"; font: Theme.font(13, Font.DemiBold); color: Theme.text }
        // A positioner, not the layout, holds the repeated rows: a layout resized
        // before its next frame still holds rows the last change deleted.
        Column {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Repeater {
                model: root.model.agentRows
                AgentRow {
                    required property var modelData
                    objectName: "agentRow_" + modelData.key
                    width: parent.width
                    title: modelData.title
                    status: modelData.status
                    error: modelData.error
                    connected: modelData.connected
                    button: modelData.button
                    symbol: modelData.symbol
                    onPressed: root.model.toggleAgent(modelData.key)
                }
            }
        }
        AgentRow {
            objectName: "agentRow_other"
            Layout.fillWidth: true
            title: "Any other agent"
            status: "Cursor, Windsurf, a script… copy the instructions and paste them in"
            error: root.model.otherError
            connected: false
            button: root.model.copied === "other" ? "Copied" : "Copy instructions"
            symbol: "doc.on.doc"
            onPressed: root.model.copyInstructions()
        }
    }

    // What agents can do.
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spaceS
        Label { text: "What agents can do"; font: Theme.font(13, Font.DemiBold); color: Theme.text }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "They can search and read your notes. They can't edit or delete anything. Passwords, API keys and card numbers are masked before an agent sees them."
            font: Theme.font(12)
            color: Theme.textSecondary
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "In the app itself, passwords, keys, PINs and card numbers are always swapped for placeholders before anything is sent to an AI model. You still see the real values; the model never does. Hidden folders are never sent at all."
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        AbstractButton {
            objectName: "hiddenFoldersToggle"
            Layout.fillWidth: true
            onClicked: root.model.foldersOpen = !root.model.foldersOpen
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { corner: Theme.spaceXS }
            background: null
            contentItem: RowLayout {
                spacing: Theme.spaceXS
                Symbol { name: root.model.foldersOpen ? "chevron.down" : "chevron.right"; color: Theme.textSecondary; size: Theme.points(10) }
                Label {
                    objectName: "hiddenFoldersLabel"
                    textFormat: Text.PlainText
                    text: root.model.hiddenLabel
                    font: Theme.font(12, Font.Medium)
                    color: Theme.text
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            objectName: "noFolders"
            visible: root.model.foldersOpen && !root.model.hasFolders
            Layout.topMargin: Theme.spaceXS
            Layout.bottomMargin: Theme.spaceXS
            text: "Your folders show up here once your notes have been read."
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        FormField {
            objectName: "folderSearch"
            visible: root.model.foldersOpen && root.model.hasFolders
            Layout.fillWidth: true
            Layout.topMargin: Theme.spaceXS
            Layout.bottomMargin: Theme.spaceXS
            placeholderText: "Find a folder"
            text: root.model.folderSearch
            onTextEdited: root.model.folderSearch = text
        }
        ListView {
            objectName: "folderList"
            visible: root.model.foldersOpen && root.model.hasFolders
            Layout.fillWidth: true
            Layout.preferredHeight: root.compact ? root.compactFolderListHeight : root.folderListHeight
            clip: true
            spacing: Theme.spaceXXS
            topMargin: Theme.spaceXS
            bottomMargin: Theme.spaceXS
            model: root.model.folders
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: RowLayout {
                id: folderRow
                required property var model
                width: ListView.view.width - (Theme.spaceM + Theme.spaceXXS)
                CheckMarkBox {
                    objectName: "folder_" + folderRow.model.name
                    checked: folderRow.model.hidden
                    text: folderRow.model.name
                    font: Theme.font(12)
                    onToggled: {
                        root.model.setFolderHidden(folderRow.model.name, checked)
                        // A change that wasn't saved leaves the row as it was: show that.
                        checked = Qt.binding(() => folderRow.model.hidden)
                    }
                }
                Item { Layout.fillWidth: true }
                Label { text: String(folderRow.model.count); font: Theme.font(12); color: Theme.tertiaryText; textFormat: Text.PlainText }
            }
        }
        Label {
            objectName: "policyDistrust"
            textFormat: Text.PlainText
            visible: root.model.policyDistrust.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: root.model.policyDistrust
            font: Theme.font(11)
            color: Theme.warningText
        }
        FormSwitch {
            objectName: "redactSecrets"
            visible: !root.compact
            label: "Mask passwords, API keys and card numbers for agents"
            checked: root.model.redactSecrets
            onToggled: on => root.model.redactSecrets = on
        }
        FormSwitch {
            objectName: "allowWrite"
            visible: !root.compact
            label: "Let agents add to my notes (create a note, append to one). Never edit or delete."
            checked: root.model.allowWrite
            onToggled: on => root.model.allowWrite = on
        }
        Label {
            objectName: "policyError"
            textFormat: Text.PlainText
            visible: root.model.policyError.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: root.model.policyError
            font: Theme.font(11)
            color: Theme.alertText
        }
    }

    // Terminal and support.
    ColumnLayout {
        visible: !root.compact
        Layout.fillWidth: true
        spacing: Theme.spaceS
        Label { text: "Terminal and support"; font: Theme.font(13, Font.DemiBold); color: Theme.text }
        FlowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Pill {
                objectName: "installCommand"
                title: root.model.commandInstalled ? "Reinstall command" : "Install command"
                symbol: "terminal"
                onClicked: root.model.commandTapped()
            }
            Pill {
                objectName: "copyDiagnostics"
                title: root.model.copied === "diag" ? "Copied" : "Copy diagnostics"
                symbol: "stethoscope"
                onClicked: root.model.startCopyDiagnostics()
            }
            Pill {
                objectName: "rerunSetup"
                title: "Run first-time setup again"
                symbol: "arrow.counterclockwise"
                onClicked: root.model.rerunSetup()
            }
        }
        Label {
            objectName: "commandStatus"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: root.model.commandStatus
            font: Theme.font(11)
            color: Theme.textSecondary
        }
        Label {
            objectName: "commandError"
            textFormat: Text.PlainText
            visible: root.model.commandError.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: root.model.commandError
            font: Theme.font(11)
            color: Theme.alertText
        }
    }
}
