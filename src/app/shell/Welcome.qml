// The first-run screen in two steps: an OpenRouter key (how to get one, the
// field), then the folder the notes are in (the folders found, or one
// picked); Continue checks the key with the service and saves it. One column
// centred in the area it is given; when the text is too large for the area
// the column scrolls instead of spilling over the edges.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property WelcomeModel model
    readonly property real appIconSize: 3 * Theme.spaceXL + Theme.spaceM

    // The key is what the screen asks for first: typing goes to its field.
    Component.onCompleted: keyField.forceActiveFocus()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height + 2 * (Theme.spaceXL + Theme.spaceL))
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "welcomeScrollBar"
            policy: flick.contentHeight > flick.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            objectName: "welcomeColumn"
            x: Theme.spaceXL + Theme.spaceL
            y: Math.max(Theme.spaceXL + Theme.spaceL, Math.round((flick.height - height) / 2))
            width: Math.max(0, flick.width - 2 * (Theme.spaceXL + Theme.spaceL))
            spacing: Theme.spaceXL

            Image {
                objectName: "welcomeIcon"
                x: (column.width - width) / 2
                width: root.appIconSize
                height: width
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
                width: Math.min(Theme.dialogWidth, column.width)
                spacing: Theme.spaceS

                Row {
                    spacing: Theme.spaceS
                    Symbol { id: one; name: "1.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                    Label {
                        objectName: "welcomeStep1"
                        width: keyBlock.width - one.width - Theme.spaceS
                        wrapMode: Text.WordWrap
                        textFormat: Text.StyledText
                        linkColor: Theme.link
                        text: "Create a key at <a href=\"https://openrouter.ai/keys\">openrouter.ai/keys</a>"
                              + " and add a few dollars of credit (a question costs a few cents), then paste it below."
                        onLinkActivated: (link) => Links.open(link)
                    }
                }

                // 2 points of padding above the field.
                Item {
                    width: keyBlock.width
                    height: keyField.height + Theme.spaceXXS
                    TextField {
                        id: keyField
                        objectName: "welcomeKeyField"
                        y: Theme.spaceXXS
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
                            implicitHeight: Theme.controlHeight
                            radius: 6
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.separator
                        }
                        FocusRing { shown: keyField.activeFocus; inset: 0; corner: 6 }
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

                // Where the notes are: a folder found in the home, or one picked.
                Column {
                    id: folderStep
                    objectName: "welcomeFolderRow"
                    visible: root.model.offersNotesFolder
                    width: keyBlock.width
                    spacing: Theme.spaceS
                    topPadding: Theme.spaceS
                    bottomPadding: Theme.spaceXS

                    Row {
                        spacing: Theme.spaceS
                        Symbol { id: two; name: "2.circle"; color: Theme.textSecondary; size: Theme.points(15) }
                        Label {
                            objectName: "welcomeStep2"
                            width: keyBlock.width - two.width - Theme.spaceS
                            wrapMode: Text.WordWrap
                            text: "Choose the folder your notes are in: an Obsidian vault, a Logseq graph or any folder of Markdown files."
                        }
                    }
                    Row {
                        id: pickerRow
                        spacing: Theme.spaceS
                        PlainComboBox {
                            id: folderPicker
                            objectName: "welcomeFolder"
                            width: keyBlock.width - chooseFolder.width - pickerRow.spacing
                            height: chooseFolder.height
                            model: root.model.folderRows
                            textRole: "path"
                            // The chosen folder with "~" for the home, cut in the middle.
                            displayText: root.model.notesFolderShown.length > 0 ? root.model.notesFolderShown
                                                                                : "Choose your notes folder"
                            font: Theme.font(13)
                            // The text's own padding keeps it clear of the chevron.
                            leftPadding: 0
                            rightPadding: 0
                            onActivated: index => root.model.useNotesFolder(root.model.folderChoices[index])
                            contentItem: Label {
                                objectName: "welcomeFolderText"
                                leftPadding: Theme.spaceM
                                rightPadding: folderPicker.width - folderPicker.indicator.x + Theme.spaceS
                                text: folderPicker.displayText
                                textFormat: Text.PlainText
                                font: folderPicker.font
                                color: root.model.notesFolderShown.length > 0 ? Theme.text : Theme.textSecondary
                                elide: Text.ElideMiddle
                                verticalAlignment: Text.AlignVCenter
                            }
                            indicator: Symbol {
                                x: folderPicker.width - width - Theme.spaceM
                                y: (folderPicker.height - height) / 2
                                name: "chevron.down"
                                color: Theme.textSecondary
                                size: Theme.points(11)
                            }
                            background: Rectangle {
                                radius: Math.min(Theme.primaryButtonRadius, height / 2)
                                color: Theme.withAlpha(Theme.text, folderPicker.pressed ? 0.16 : folderPicker.hovered ? 0.11 : 0.07)
                                border.width: 1
                                border.color: Theme.withAlpha(Theme.text, 0.18)
                            }
                            FocusRing { corner: Math.min(Theme.primaryButtonRadius, folderPicker.height / 2) }
                            // Each folder found by its name, and where it is.
                            delegate: ItemDelegate {
                                id: choice
                                required property var model
                                required property int index
                                objectName: "welcomeFolderChoice"
                                width: ListView.view ? ListView.view.width : 0
                                highlighted: folderPicker.highlightedIndex === index
                                hoverEnabled: true
                                padding: Theme.spaceS
                                leftPadding: Theme.spaceM
                                background: Rectangle {
                                    radius: Theme.cardRadius(6)
                                    // As the menus mark their current row: the keyboard's place must show.
                                    color: choice.highlighted ? Theme.withAlpha(Theme.accent, 0.2)
                                                              : choice.hovered ? Theme.hoverFill : "transparent"
                                }
                                contentItem: Row {
                                    spacing: Theme.spaceS
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: choice.model.chosen ? "checkmark" : "folder"
                                        color: choice.model.chosen ? Theme.accentText : Theme.textSecondary
                                        size: Theme.points(13)
                                    }
                                    Column {
                                        width: choice.width - choice.leftPadding - choice.rightPadding - Theme.points(13) - Theme.spaceS
                                        Label {
                                            objectName: "welcomeFolderChoiceName"
                                            width: parent.width
                                            text: choice.model.name
                                            textFormat: Text.PlainText
                                            font: Theme.font(13, Font.Medium)
                                            color: Theme.text
                                            elide: Text.ElideRight
                                        }
                                        Label {
                                            objectName: "welcomeFolderChoicePath"
                                            width: parent.width
                                            text: choice.model.path
                                            textFormat: Text.PlainText
                                            font: Theme.font(11)
                                            color: Theme.textSecondary
                                            elide: Text.ElideMiddle
                                        }
                                    }
                                }
                            }
                            popup: Popup {
                                objectName: "welcomeFolderList"
                                y: folderPicker.height + Theme.spaceXS
                                width: folderPicker.width
                                implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                                                        Theme.popoverWidth)
                                padding: Theme.spaceXS
                                contentItem: ListView {
                                    clip: true
                                    implicitHeight: contentHeight
                                    model: folderPicker.popup.visible ? folderPicker.delegateModel : null
                                    currentIndex: folderPicker.highlightedIndex
                                }
                                background: Rectangle {
                                    radius: Theme.cardRadius(10)
                                    color: Theme.background
                                    border.width: 1
                                    border.color: Theme.separator
                                }
                            }
                        }
                        SecondaryButton {
                            id: chooseFolder
                            objectName: "welcomeChooseFolder"
                            text: "Choose…"
                            onClicked: root.model.chooseNotesFolder()
                        }
                    }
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

            Label {
                objectName: "welcomePrivacy"
                x: (column.width - width) / 2
                width: Math.min(Theme.panelWidth, column.width)
                text: "Your notes stay on this computer. Only the few notes relevant to a question are sent to OpenRouter to answer it. The key is stored privately on this computer."
                font: Theme.font(11)
                color: Theme.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }
}
