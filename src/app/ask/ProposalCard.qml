// One change the model proposed: what will happen, a preview of it (the
// linkify explanation, the changed lines of an update, or an excerpt), and
// the status row: the pills while it waits, progress while it is written,
// the outcome once made. It calls its owner's actions and changes nothing.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    property var proposal: ({})
    signal apply()
    signal dismiss()
    signal undo()
    signal open(string noteId)

    // Read at 4.5:1 on the card and on the tinted rows of a diff.
    readonly property color green: Theme.successText
    readonly property color red: Theme.alertText
    readonly property color faint: Theme.withAlpha(Theme.text, 0.04)

    objectName: "proposalCard"
    implicitHeight: column.implicitHeight + 2 * Theme.spaceM
    radius: Theme.cardRadius(12)
    color: Theme.cardFill
    border.width: 1
    border.color: Theme.separator

    ProposalCardModel {
        id: card
        proposal: root.proposal
    }

    Column {
        id: column
        x: Theme.spaceM
        y: Theme.spaceM
        width: root.width - 2 * Theme.spaceM
        spacing: Theme.spaceS

        Row {
            width: parent.width
            spacing: Theme.spaceS
            Symbol {
                objectName: "proposalSymbol"
                anchors.verticalCenter: parent.verticalCenter
                name: card.symbol
                color: Theme.accentText
                size: Theme.points(13)
            }
            Label {
                objectName: "proposalTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - Theme.spaceS - Theme.points(13)
                text: card.title
                textFormat: Text.PlainText
                font: Theme.font(13, Font.DemiBold)
                color: Theme.text
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        // The detail.
        Label {
            objectName: "proposalLinks"
            visible: card.detailKind === "links"
            width: parent.width
            text: card.detail
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "proposalExcerpt"
            visible: card.detailKind === "excerpt"
            width: parent.width
            height: visible ? excerpt.implicitHeight + 2 * Theme.spaceS : 0
            radius: Theme.cardRadius(8)
            color: root.faint
            Label {
                id: excerpt
                objectName: "proposalExcerptText"
                x: Theme.spaceS
                y: Theme.spaceS
                width: parent.width - 2 * Theme.spaceS
                text: card.detail
                textFormat: Text.PlainText
                font: Theme.font(12.5)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
            }
        }
        Column {
            objectName: "diffView"
            visible: card.detailKind === "diff"
            width: parent.width
            spacing: Theme.spaceXXS
            Label {
                objectName: "diffNoChange"
                visible: card.noVisibleChange
                text: "No visible change."
                font: Theme.font(11)
                color: Theme.textSecondary
            }
            Repeater {
                model: card.diffRows
                Rectangle {
                    required property var modelData
                    objectName: modelData.added ? "diffAdded" : "diffRemoved"
                    width: parent.width
                    height: lineText.implicitHeight + 2 * Theme.spaceXXS
                    radius: Theme.cardRadius(4)
                    color: Theme.withAlpha(modelData.added ? root.green : root.red, 0.1)
                    Label {
                        id: mark
                        objectName: "diffMark"
                        textFormat: Text.PlainText
                        x: Theme.spaceXS + Theme.spaceXXS
                        y: Theme.spaceXXS
                        text: modelData.added ? "+" : "\u2212"
                        font.family: "monospace"
                        font.pixelSize: Theme.points(12)
                        font.bold: true
                        color: modelData.added ? root.green : root.red
                    }
                    Label {
                        id: lineText
                        objectName: "diffLine"
                        x: mark.x + mark.width + Theme.spaceXS + Theme.spaceXXS
                        y: Theme.spaceXXS
                        width: parent.width - x - (Theme.spaceXS + Theme.spaceXXS)
                        text: modelData.text
                        textFormat: Text.PlainText
                        font: Theme.font(12)
                        color: Theme.text
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
            Label {
                objectName: "diffMore"
                textFormat: Text.PlainText
                visible: card.diffMore.length > 0
                text: card.diffMore
                font: Theme.font(10)
                color: Theme.tertiaryText
            }
        }

        // The status row.
        Label {
            objectName: "proposalFailure"
            visible: card.failure.length > 0
            width: parent.width
            text: card.failure
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: root.red
            wrapMode: Text.Wrap
        }
        Row {
            objectName: "proposalActions"
            visible: card.state === "pending" || card.state === "failed"
            spacing: Theme.spaceS
            Pill {
                objectName: "proposalApply"
                visible: card.canApply
                title: card.applyTitle
                symbol: "checkmark"
                prominent: true
                onClicked: root.apply()
            }
            Pill {
                objectName: "proposalDismiss"
                title: "Dismiss"
                symbol: "xmark"
                onClicked: root.dismiss()
            }
            Pill {
                objectName: "proposalOpenFailed"
                visible: card.state === "failed" && card.hasNote
                title: "Open note"
                symbol: "arrow.up.forward.app"
                onClicked: root.open(card.noteId)
            }
        }
        Row {
            objectName: "proposalWorking"
            visible: card.state === "working"
            spacing: Theme.spaceXS
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.smallIconSize
                height: Theme.smallIconSize
                running: parent.visible
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Writing to your notes\u2026"
                font: Theme.font(11)
                color: Theme.textSecondary
            }
        }
        Item {
            objectName: "proposalApplied"
            visible: card.state === "applied"
            width: parent.width
            height: visible ? Math.max(appliedLabel.implicitHeight, appliedPills.implicitHeight) : 0
            Row {
                id: appliedLabel
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - appliedPills.width - Theme.spaceS
                spacing: Theme.spaceXS
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "checkmark.circle.fill"
                    color: root.green
                    size: Theme.points(11)
                }
                Label {
                    objectName: "proposalMessage"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - Theme.points(11) - (Theme.spaceXS + Theme.spaceXXS)
                    text: card.message
                    textFormat: Text.PlainText
                    font: Theme.font(11, Font.Medium)
                    color: root.green
                    wrapMode: Text.Wrap
                }
            }
            Row {
                id: appliedPills
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spaceS
                Pill {
                    objectName: "proposalOpen"
                    visible: card.hasNote
                    title: "Open note"
                    symbol: "arrow.up.forward.app"
                    onClicked: root.open(card.noteId)
                }
                Pill {
                    objectName: "proposalUndo"
                    visible: card.canUndo
                    title: "Undo"
                    symbol: "arrow.uturn.backward"
                    onClicked: root.undo()
                }
            }
        }
    }
}
