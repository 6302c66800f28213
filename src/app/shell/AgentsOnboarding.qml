// The one-time agents page after the first key is saved: an offer to connect
// coding agents (the compact Agents pane) while the first sync reads the
// notes, with the sync's progress below. Both buttons end the page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property Store store
    signal finished()
    // The spinner beside the status line.
    readonly property real spinnerSize: Theme.spaceM + Theme.spaceXXS
    // The compact Agents pane's width, or the column's if narrower.
    readonly property real agentsPaneWidth: Theme.dialogWidth + Theme.spaceXL + Theme.spaceL

    objectName: "agentsOnboarding"

    AgentsOnboardingModel {
        id: status
        store: root.store
    }

    // Return presses Continue.
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: root.finished()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * (Theme.spaceXL + Theme.spaceL))
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: column
            x: Theme.spaceXL + Theme.spaceL
            y: Math.max(Theme.spaceXL + Theme.spaceL, Math.round((flick.height - implicitHeight) / 2))
            width: Math.max(0, flick.width - 2 * (Theme.spaceXL + Theme.spaceL))
            spacing: Theme.spaceXL

            // Heading.
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                spacing: Theme.spaceS
                Label {
                    objectName: "agentsOnboardingTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: column.width
                    text: "Let your AI agent use your notes"
                    font: Theme.displayFont(26, Font.DemiBold)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    color: Theme.text
                    Component.onCompleted: font.letterSpacing = -0.4
                }
                Label {
                    objectName: "agentsOnboardingSubtitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: column.width
                    text: "Optional. Add Kestrin to Claude Code, Codex or any agent, and it can look things up in your notes for you."
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }

            AgentsPane {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(root.agentsPaneWidth, column.width)
                Layout.maximumWidth: root.agentsPaneWidth
                store: root.store
                compact: true
            }

            // What the first sync is doing.
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width
                spacing: Theme.spaceXS
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: Theme.spaceS
                    Spinner {
                        objectName: "agentsOnboardingSpinner"
                        visible: status.spinning
                        running: status.spinning
                        width: root.spinnerSize
                        height: root.spinnerSize
                    }
                    Label {
                        objectName: "agentsOnboardingStatus"
                        textFormat: Text.PlainText
                        text: status.statusLine
                        font: Theme.font(12)
                        color: Theme.textSecondary
                    }
                }
                Label {
                    objectName: "agentsOnboardingHint"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: column.width
                    visible: status.showsFirstReadHint
                    text: "The first read of your notes takes a minute or two. Nothing in them changes."
                    font: Theme.font(11)
                    color: Theme.tertiaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: Theme.spaceS
                PlainTextButton {
                    objectName: "agentsOnboardingSkip"
                    text: "Skip for now"
                    font: Theme.bodyFont
                    color: Theme.textSecondary
                    onClicked: root.finished()
                }
                PrimaryButton {
                    objectName: "agentsOnboardingContinue"
                    text: "Continue"
                    large: true
                    onClicked: root.finished()
                }
            }
        }
    }
}
