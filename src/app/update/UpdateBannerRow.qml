// The update banner's row and its notes popover, made only while the
// banner has something to say (see UpdateBanner).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: content
    // The banner: its model and whether the notes show.
    required property Item banner

    implicitHeight: frame.implicitHeight

    Rectangle {
        id: frame
        anchors.fill: parent
        implicitHeight: row.implicitHeight + Theme.spaceL
        color: Theme.cardFill

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.spaceL
            anchors.rightMargin: Theme.spaceL
            spacing: Theme.spaceS

            // The offer.
            Label {
                objectName: "bannerOfferText"
                textFormat: Text.PlainText
                visible: banner.model.row === "offer"
                text: banner.model.offerText
                font: Theme.font(12, Font.Medium)
                color: Theme.text
            }
            AbstractButton {
                id: notesButton
                objectName: "bannerWhatsNew"
                visible: banner.model.row === "offer" && banner.model.offerNotes.length > 0
                contentItem: Label {
                    id: notesLabel
                    text: "What's new"
                    font: Theme.font(12)
                    color: Theme.text
                    // A solid underline, as a link reads.
                    Rectangle {
                        x: 0
                        y: notesLabel.baselineOffset + Theme.spaceXXS
                        width: notesLabel.contentWidth
                        height: 1
                        color: notesLabel.color
                    }
                }
                background: null
                onClicked: banner.showNotes = !banner.showNotes
            }

            // The download.
            ProgressBar {
                objectName: "bannerProgressBar"
                visible: banner.model.row === "progress"
                Layout.preferredWidth: Theme.popoverWidth / 2
                from: 0
                to: 1
                value: banner.model.fraction
            }
            Label {
                objectName: "bannerProgressText"
                textFormat: Text.PlainText
                visible: banner.model.row === "progress"
                text: banner.model.progressText
                font: Theme.font(12)
                color: Theme.text
            }

            // The install.
            Spinner {
                objectName: "bannerInstallingSpinner"
                visible: banner.model.row === "installing"
                running: visible
            }
            Label {
                objectName: "bannerInstallingText"
                visible: banner.model.row === "installing"
                text: "Installing. Kestrin will restart in a moment."
                font: Theme.font(12)
                color: Theme.text
            }

            // A failed download or install.
            Symbol {
                objectName: "bannerFailureSymbol"
                visible: banner.model.row === "failure"
                name: "exclamationmark.triangle"
                color: Theme.textSecondary
                size: Theme.points(13)
            }
            ColumnLayout {
                visible: banner.model.row === "failure"
                Layout.fillWidth: true
                spacing: Theme.spaceXXS
                Label {
                    objectName: "bannerFailureText"
                    textFormat: Text.PlainText
                    visible: banner.model.row === "failure"
                    Layout.fillWidth: true
                    text: banner.model.failureText
                    font: Theme.font(12)
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "bannerFailureWayOut"
                    textFormat: Text.PlainText
                    visible: banner.model.row === "failure" && text.length > 0
                    Layout.fillWidth: true
                    text: banner.model.wayOutText
                    font: Theme.font(12)
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }

            // The update just installed.
            Symbol {
                objectName: "bannerUpdatedSymbol"
                visible: banner.model.row === "updated"
                name: "checkmark.circle.fill"
                color: Theme.accentText
                size: Theme.points(13)
            }
            Label {
                objectName: "bannerUpdatedText"
                textFormat: Text.PlainText
                visible: banner.model.row === "updated"
                text: banner.model.updatedText
                font: Theme.font(12, Font.Medium)
                color: Theme.text
            }
            Label {
                objectName: "bannerUpdatedNotes"
                textFormat: Text.PlainText
                visible: banner.model.row === "updated" && text.length > 0
                Layout.fillWidth: true
                text: banner.model.updatedNotes
                font: Theme.font(12)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            Item {
                Layout.fillWidth: true
                visible: banner.model.row !== "failure" && !(banner.model.row === "updated" && banner.model.updatedNotes.length > 0)
            }

            Pill {
                objectName: "bannerLater"
                visible: banner.model.row === "offer"
                title: "Later"
                symbol: "clock"
                onClicked: banner.model.later()
            }
            Pill {
                objectName: "bannerUpdateNow"
                visible: banner.model.row === "offer"
                title: "Update now"
                symbol: "arrow.down.circle"
                prominent: true
                onClicked: banner.model.updateNow()
            }
            Pill {
                objectName: "bannerDismiss"
                visible: banner.model.row === "failure"
                title: "Dismiss"
                symbol: "xmark"
                onClicked: banner.model.dismissFailure()
            }
            Pill {
                objectName: "bannerOK"
                visible: banner.model.row === "updated"
                title: "OK"
                symbol: "checkmark"
                onClicked: banner.model.acknowledge()
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }

    Popup {
        id: notes
        objectName: "bannerNotesPopover"
        parent: notesButton
        y: notesButton.height + Theme.spaceXS
        width: Theme.popoverWidth
        padding: Theme.spaceM
        visible: banner.showNotes && banner.model.row === "offer"
        onClosed: banner.showNotes = false
        background: Rectangle {
            color: Theme.background
            radius: 8
            border.color: Theme.separator
        }
        contentItem: Column {
            spacing: Theme.spaceXS
            Label {
                text: "What's new"
                font: Theme.font(12, Font.DemiBold)
                color: Theme.text
            }
            Repeater {
                model: banner.model.offerNotes
                Row {
                    required property string modelData
                    spacing: Theme.spaceXS
                    width: notes.availableWidth - Theme.spaceXS
                    Label {
                        text: "•"
                        font: Theme.font(12)
                        color: Theme.text
                    }
                    Label {
                        objectName: "bannerNote"
                        textFormat: Text.PlainText
                        width: parent.width - Theme.spaceM
                        text: parent.modelData
                        font: Theme.font(12)
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
