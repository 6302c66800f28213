// The first-run screen: how to get an OpenRouter key, the key field, and
// Continue, which checks the key with the service and saves it.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property WelcomeModel model

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 460)
        spacing: 22

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 84
            Layout.preferredHeight: 84
            source: "qrc:/qt/qml/Kestrin/symbols/app.icon.svg"
            sourceSize: Qt.size(168, 168)
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Ask your Apple Notes anything"
                font: Theme.displayFont(26, Font.DemiBold)
                Component.onCompleted: font.letterSpacing = -0.4
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 460
                text: "Search by meaning, get answers with sources, all from the notes you already have."
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 380
            Layout.maximumWidth: 380
            spacing: 10

            RowLayout {
                spacing: 8
                Symbol { Layout.alignment: Qt.AlignTop; name: "1.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.StyledText
                    linkColor: Theme.accent
                    text: "Create a key at <a href=\"https://openrouter.ai/keys\">openrouter.ai/keys</a>"
                          + " and add a few dollars of credit (a question costs a few cents)"
                    onLinkActivated: (link) => Links.open(link)
                }
            }
            RowLayout {
                spacing: 8
                Symbol { Layout.alignment: Qt.AlignTop; name: "2.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                Label { Layout.fillWidth: true; wrapMode: Text.WordWrap; text: "Paste it below. That's the only setup." }
            }

            TextField {
                id: keyField
                Layout.fillWidth: true
                Layout.topMargin: 2
                echoMode: TextInput.Password
                placeholderText: "sk-or-…"
                text: root.model.key
                onTextEdited: root.model.key = text
                onAccepted: root.model.submit()
                color: Theme.text
                placeholderTextColor: Theme.tertiaryText
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: Theme.surface
                    border.width: keyField.activeFocus ? 2 : 1
                    border.color: keyField.activeFocus ? Theme.withAlpha(Theme.accent, 0.7) : Theme.separator
                }
            }

            Label {
                Layout.fillWidth: true
                visible: root.model.error !== null && root.model.error !== undefined
                text: root.model.error !== null && root.model.error !== undefined ? root.model.error : ""
                font: Theme.font(11)
                color: "#FF3B30"
                wrapMode: Text.WordWrap
            }

            PrimaryButton {
                id: continueButton
                Layout.fillWidth: true
                large: true
                enabled: root.model.canContinue
                text: "Continue"
                onClicked: root.model.submit()
                contentItem: Row {
                    spacing: 8
                    Item { width: (continueButton.availableWidth - label.implicitWidth - (spinner.visible ? spinner.width + 8 : 0)) / 2; height: 1 }
                    BusyIndicator {
                        id: spinner
                        visible: root.model.checking
                        running: visible
                        width: 16
                        height: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        id: label
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Continue"
                        font: Theme.font(14, Font.DemiBold)
                        color: Theme.primaryLabel
                    }
                }
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 420
            Layout.maximumWidth: 420
            text: "Your notes stay on this Mac. Only the few notes relevant to a question are sent to OpenRouter to answer it. The key is stored privately on this Mac."
            font: Theme.font(11)
            color: Theme.tertiaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
