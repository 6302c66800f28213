// The General tab: updates, anonymous usage counts, startup.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property GeneralPaneModel model: GeneralPaneModel {}
    property bool usageOpen: false
    readonly property real contentHeight: column.implicitHeight + Theme.spaceXL + Theme.spaceL
    // The update status's widest while it is one line beside the button.
    readonly property real statusWidth: Theme.popoverWidth - Theme.spaceL - Theme.spaceXS

    objectName: "generalPane"
    implicitWidth: Theme.paneWidth
    // A short tab keeps a panel's worth of height.
    implicitHeight: Math.max(Theme.panelWidth, contentHeight)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spaceL
        spacing: Theme.spaceL

        FormSection {
            // Another folder is a new library: it is indexed afresh.
            title: "Notes"
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                Label { text: "Notes folder"; font: Theme.font(13); color: Theme.text }
                Label {
                    objectName: "notesFolderValue"
                    text: root.model.notesFolder
                    textFormat: Text.PlainText
                    font: Theme.font(13)
                    color: Theme.textSecondary
                    elide: Text.ElideMiddle
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                }
                SecondaryButton {
                    objectName: "chooseNotesFolder"
                    text: "Choose…"
                    onClicked: root.model.chooseNotesFolder()
                }
            }
            Label {
                objectName: "notesFolderError"
                visible: text.length > 0
                text: root.model.notesFolderError
                textFormat: Text.PlainText
                font: Theme.font(12)
                color: Theme.alertText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // The files the last sync left out, each with why.
            Label {
                objectName: "leftOutFiles"
                readonly property var files: root.model.leftOutFiles
                visible: files.length > 0
                text: (files.length === 1 ? "1 file left out:" : files.length + " files left out:") + "\n" + files.join("\n")
                textFormat: Text.PlainText
                font: Theme.font(12)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        FormSection {
            title: "Updates"
            // A copy that can't update itself says so in one line, and offers
            // no check: it never asks the update server.
            footnote: root.model.selfUpdateNote.length > 0 ? "" : root.model.updatesFootnote
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Version"; font: Theme.font(13); color: Theme.text; Layout.fillWidth: true }
                Label { objectName: "versionValue"; text: root.model.version; font: Theme.font(13); color: Theme.textSecondary; textFormat: Text.PlainText }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                SecondaryButton {
                    objectName: "checkForUpdates"
                    text: root.model.checkTitle
                    enabled: root.model.checkEnabled
                    onClicked: root.model.checkForUpdates()
                }
                PrimaryButton {
                    objectName: "updateNow"
                    visible: root.model.updateNowShown
                    text: "Update Now"
                    onClicked: root.model.installUpdate()
                }
                Item {
                    visible: root.model.selfUpdateNote.length === 0
                    Layout.fillWidth: true
                }
                // The status; in a copy that can't update itself, why, in full.
                Label {
                    objectName: "updateStatus"
                    textFormat: Text.PlainText
                    readonly property bool note: root.model.selfUpdateNote.length > 0
                    text: root.model.statusText
                    font: Theme.font(12)
                    color: Theme.textSecondary
                    wrapMode: note ? Text.Wrap : Text.NoWrap
                    maximumLineCount: note ? 3 : 1
                    elide: Text.ElideRight
                    Layout.fillWidth: note
                    Layout.maximumWidth: note ? -1 : root.statusWidth
                }
            }
            FormSwitch {
                objectName: "autoCheck"
                enabled: root.model.selfUpdateNote.length === 0
                label: "Check for updates automatically"
                checked: root.model.autoCheck
                onToggled: on => root.model.autoCheck = on
            }
        }

        FormSection {
            title: "Let me know it's useful"
            footnote: root.model.usageFootnote
            FormSwitch {
                objectName: "shareUsage"
                label: "Send anonymous usage counts once a day"
                checked: root.model.shareUsage
                onToggled: on => root.model.shareUsage = on
            }
            AbstractButton {
                objectName: "whatIsSent"
                Layout.fillWidth: true
                onClicked: root.usageOpen = !root.usageOpen
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { corner: Theme.spaceXS }
                contentItem: RowLayout {
                    spacing: Theme.spaceXS
                    Symbol { name: root.usageOpen ? "chevron.down" : "chevron.right"; color: Theme.text; size: Theme.points(10) }
                    Label { text: "What is sent"; font: Theme.font(13); color: Theme.text; Layout.fillWidth: true }
                }
                background: null
            }
            TextEdit {
                objectName: "usageText"
                textFormat: TextEdit.PlainText
                visible: root.usageOpen
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 11
                color: Theme.textSecondary
                // Made afresh whenever the box opens or the counters change.
                text: root.usageOpen ? root.model.usageText : ""
            }
        }

        FormSection {
            title: "Startup"
            footnote: "Opening at login keeps the tray icon and the capture shortcut ready."
            FormSwitch {
                objectName: "openAtLogin"
                visible: root.model.loginItem !== null
                label: "Open at login"
                checked: root.model.loginItem ? root.model.loginItem.enabled : false
                onToggled: on => root.model.loginItem.set(on)
            }
            Label {
                objectName: "loginMessage"
                textFormat: Text.PlainText
                visible: root.model.loginItem !== null && root.model.loginItem.message.length > 0
                Layout.fillWidth: true
                text: root.model.loginItem ? root.model.loginItem.message : ""
                font: Theme.font(12)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Permissions"
                    font: Theme.font(13)
                    color: Theme.text
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                }
                SecondaryButton {
                    objectName: "reviewPermissions"
                    text: "Review…"
                    onClicked: root.model.reviewPermissions()
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
