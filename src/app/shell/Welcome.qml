// The first-run screen: how to get an OpenRouter key, the key field, and
// Continue, which checks the key with the service and saves it. One column
// centred in the area it is given; when the text is too large for the area
// the column scrolls instead of spilling over the edges.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property WelcomeModel model

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height + 80)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "welcomeScrollBar"
            policy: flick.contentHeight > flick.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            objectName: "welcomeColumn"
            x: 40
            y: Math.max(40, Math.round((flick.height - height) / 2))
            width: Math.max(0, flick.width - 80)
            spacing: Theme.spaceXL

            Image {
                objectName: "welcomeIcon"
                x: (column.width - width) / 2
                width: 84
                height: 84
                source: "qrc:/qt/qml/Kestrin/symbols/app.icon.svg"
                sourceSize: Qt.size(168, 168)
            }

            Column {
                id: header
                width: column.width
                spacing: Theme.spaceS
                Label {
                    objectName: "welcomeTitle"
                    x: (header.width - width) / 2
                    width: Math.min(implicitWidth, header.width)
                    text: "Ask your notes anything"
                    font: Theme.displayFont(26, Font.DemiBold)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Component.onCompleted: font.letterSpacing = -0.4
                }
                Label {
                    objectName: "welcomeSubtitle"
                    x: (header.width - width) / 2
                    width: Math.min(implicitWidth, header.width)
                    text: "Search by meaning, get answers with sources, all from the notes you already have."
                    color: Theme.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }

            Column {
                id: keyBlock
                objectName: "welcomeKeyBlock"
                x: (column.width - width) / 2
                width: Math.min(380, column.width)
                spacing: Theme.spaceS

                Row {
                    spacing: Theme.spaceS
                    Symbol { id: one; name: "1.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                    Label {
                        objectName: "welcomeStep1"
                        width: keyBlock.width - one.width - 8
                        wrapMode: Text.WordWrap
                        textFormat: Text.StyledText
                        linkColor: Theme.link
                        text: "Create a key at <a href=\"https://openrouter.ai/keys\">openrouter.ai/keys</a>"
                              + " and add a few dollars of credit (a question costs a few cents)"
                        onLinkActivated: (link) => Links.open(link)
                    }
                }
                Row {
                    spacing: Theme.spaceS
                    Symbol { id: two; name: "2.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                    Label {
                        width: keyBlock.width - two.width - 8
                        wrapMode: Text.WordWrap
                        text: "Paste it below. That's the only setup."
                    }
                }

                // 2 points of padding above the field.
                Item {
                    width: keyBlock.width
                    height: keyField.height + 2
                    TextField {
                        id: keyField
                        objectName: "welcomeKeyField"
                        y: 2
                        width: keyBlock.width
                        echoMode: TextInput.Password
                        placeholderText: "sk-or-…"
                        text: root.model.key
                        onTextEdited: root.model.key = text
                        onAccepted: root.model.submit()
                        color: Theme.text
                        placeholderTextColor: Theme.tertiaryText
                        cursorDelegate: TextCaret { input: keyField }
                        background: Rectangle {
                            implicitHeight: 28
                            radius: 6
                            color: Theme.surface
                            border.width: keyField.activeFocus ? 2 : 1
                            border.color: keyField.activeFocus ? Theme.withAlpha(Theme.accent, 0.7) : Theme.separator
                        }
                    }
                }

                Label {
                    objectName: "welcomeError"
                    textFormat: Text.PlainText
                    width: keyBlock.width
                    visible: root.model.error !== null && root.model.error !== undefined
                    text: visible ? root.model.error : ""
                    font: Theme.font(11)
                    color: Theme.alertText
                    wrapMode: Text.WordWrap
                }

                PrimaryButton {
                    id: continueButton
                    objectName: "welcomeContinue"
                    width: keyBlock.width
                    large: true
                    enabled: root.model.canContinue
                    text: "Continue"
                    onClicked: root.model.submit()
                    // Spacing only while the spinner shows, so the label alone sits centred.
                    contentItem: Item {
                        implicitWidth: continueRow.implicitWidth
                        implicitHeight: continueRow.implicitHeight
                        Row {
                            id: continueRow
                            anchors.centerIn: parent
                            spacing: Theme.spaceS
                            Spinner {
                                objectName: "welcomeSpinner"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: root.model.checking
                                running: visible
                                color: continueButton.labelColor
                            }
                            Label {
                                objectName: "welcomeContinueLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Continue"
                                font: Theme.font(14, Font.DemiBold)
                                color: continueButton.labelColor
                            }
                        }
                    }
                }
            }

            // Where the notes are: a folder found in the home, or one picked.
            Row {
                objectName: "welcomeFolderRow"
                visible: root.model.offersNotesFolder
                x: (column.width - width) / 2
                spacing: Theme.spaceS
                ComboBox {
                    objectName: "welcomeFolder"
                    width: Math.min(380, column.width) - chooseFolder.width - 8
                    model: root.model.folderChoices
                    displayText: root.model.notesFolderLabel
                    onActivated: index => root.model.useNotesFolder(root.model.folderChoices[index])
                }
                SecondaryButton {
                    id: chooseFolder
                    objectName: "welcomeChooseFolder"
                    text: "Choose…"
                    onClicked: root.model.chooseNotesFolder()
                }
            }

            Label {
                objectName: "welcomePrivacy"
                x: (column.width - width) / 2
                width: Math.min(420, column.width)
                text: "Your notes stay on this computer. Only the few notes relevant to a question are sent to OpenRouter to answer it. The key is stored privately on this computer."
                font: Theme.font(11)
                color: Theme.tertiaryText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
