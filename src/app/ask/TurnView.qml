// One turn of the conversation: a question as a bubble at the trailing edge,
// or an answer: its progress log, its text with clickable citations, its
// proposal cards, the strip of the notes it cites, previews of its web links
// and the pill that saves it as a note. Every action goes to the screen's
// model or the conversation.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property AskViewModel ask
    required property string turnId
    required property bool isUser
    required property string text
    required property var sources
    required property var cited
    required property var proposals
    required property string status
    required property var log
    required property bool working
    readonly property bool finished: text.length > 0 && !working

    objectName: isUser ? "questionTurn" : "answerTurn"
    implicitHeight: isUser ? bubbleLoader.height : answerLoader.height

    function openCitation(n) {
        if (n >= 1 && n <= root.sources.length)
            root.ask.openNote(root.sources[n - 1].id)
    }

    // The question.
    Loader {
        id: bubbleLoader
        active: root.isUser
        anchors.right: parent.right
        sourceComponent: Rectangle {
            objectName: "questionBubble"
            width: Math.min(root.width, question.implicitWidth + 2 * (Theme.spaceM + Theme.spaceXXS))
            height: question.height + 2 * (Theme.spaceS + 1)
            radius: Theme.cardRadius(18)
            color: Theme.withAlpha(Theme.text, Theme.systemLook ? 0.065 : 0.045)
            TextEdit {
                id: question
                objectName: "questionText"
                // The window's shortcuts work from the text.
                ReadOnlyShortcuts { target: question }
                x: Theme.spaceM + Theme.spaceXXS
                y: Theme.spaceS + 1
                width: parent.width - 2 * (Theme.spaceM + Theme.spaceXXS)
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: root.text
                font: Theme.font(15)
                color: Theme.text
                selectionColor: Theme.withAlpha(Theme.accent, 0.35)
            }
        }
    }

    // The answer.
    Loader {
        id: answerLoader
        active: !root.isUser
        width: root.width
        height: item ? item.implicitHeight : 0
        sourceComponent: Column {
            id: answer
            spacing: Theme.spaceM

            Column {
                objectName: "answerProgress"
                visible: root.working || root.log.length > 0
                spacing: Theme.spaceXXS
                Repeater {
                    model: root.log
                    Row {
                        required property string modelData
                        spacing: Theme.spaceXS
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark.circle"
                            color: Theme.tertiaryText
                            size: Theme.points(11)
                        }
                        Label {
                            objectName: "answerLogLine"
                            text: modelData
                            textFormat: Text.PlainText
                            font: Theme.font(11)
                            color: Theme.tertiaryText
                        }
                    }
                }
                Row {
                    objectName: "answerStatus"
                    visible: root.working && root.status.length > 0
                    spacing: Theme.spaceXS
                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Theme.smallIconSize
                        height: Theme.smallIconSize
                        running: parent.visible
                    }
                    Label {
                        objectName: "answerStatusText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.status
                        textFormat: Text.PlainText
                        font: Theme.font(11)
                        color: Theme.textSecondary
                    }
                }
            }

            RichText {
                objectName: "answerText"
                visible: root.text.length > 0
                width: answer.width
                text: root.text
                size: 15.5
                onNoteClicked: (n) => root.openCitation(n)
            }

            Repeater {
                model: root.proposals
                ProposalCard {
                    required property var modelData
                    visible: modelData.state !== "dismissed"
                    width: answer.width
                    proposal: modelData
                    onApply: root.ask.chat.startApply(root.turnId, modelData.id)
                    onDismiss: root.ask.chat.dismiss(root.turnId, modelData.id)
                    onUndo: root.ask.chat.startUndo(root.turnId, modelData.id)
                    onOpen: (noteId) => root.ask.openNote(noteId)
                }
            }

            Flickable {
                objectName: "sourceStrip"
                visible: root.finished && root.sources.length > 0
                width: answer.width
                height: visible ? strip.height : 0
                contentWidth: strip.width
                contentHeight: strip.height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: strip
                    spacing: Theme.spaceS
                    Repeater {
                        model: root.cited
                        SourceCard {
                            required property var modelData
                            index: modelData.number
                            note: modelData.note
                            cardWidth: Theme.cardWidth
                            meta: root.ask.sourceMeta(modelData.note.folder, modelData.note.modified)
                            onClicked: root.ask.openNote(modelData.note.id)
                        }
                    }
                }
            }

            LinkStrip {
                objectName: "answerLinks"
                visible: shown && root.finished
                width: answer.width
                urls: root.finished ? Links.uniqueLinks(root.text, 8) : []
            }

            Pill {
                objectName: "saveAnswer"
                visible: root.finished
                title: "Save as note"
                symbol: "square.and.arrow.down"
                onClicked: root.ask.saveAnswer(root.turnId)
                HoverHint {
                    text: "Save this answer as a new note  Ctrl+S"
                    above: false
                }
            }
        }
    }
}
