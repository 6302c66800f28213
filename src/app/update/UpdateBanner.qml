// The one-line strip over the main window's content that tells about the
// updater: a version on offer (its notes in a popover), the download's
// progress, the install, a failed download or install, or the version just
// installed. Empty, it takes no space.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property UpdateBannerModel model: UpdateBannerModel {}
    property bool showNotes: false

    objectName: "updateBanner"
    implicitHeight: root.model.row === "" ? 0 : frame.implicitHeight
    height: implicitHeight
    visible: root.model.row !== ""
    clip: true

    Rectangle {
        id: frame
        anchors.fill: parent
        implicitHeight: row.implicitHeight + 16
        color: Theme.cardFill

        RowLayout {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 10

            // The offer.
            Label {
                objectName: "bannerOfferText"
                visible: root.model.row === "offer"
                text: root.model.offerText
                font: Theme.font(12, Font.Medium)
                color: Theme.text
            }
            AbstractButton {
                id: notesButton
                objectName: "bannerWhatsNew"
                visible: root.model.row === "offer" && root.model.offerNotes.length > 0
                contentItem: Label {
                    id: notesLabel
                    text: "What's new"
                    font: Theme.font(12)
                    color: Theme.text
                    // A solid underline, as a link reads.
                    Rectangle {
                        x: 0
                        y: notesLabel.baselineOffset + 2
                        width: notesLabel.contentWidth
                        height: 1
                        color: notesLabel.color
                    }
                }
                background: null
                onClicked: root.showNotes = !root.showNotes
            }

            // The download.
            ProgressBar {
                objectName: "bannerProgressBar"
                visible: root.model.row === "progress"
                Layout.preferredWidth: 160
                from: 0
                to: 1
                value: root.model.fraction
            }
            Label {
                objectName: "bannerProgressText"
                visible: root.model.row === "progress"
                text: root.model.progressText
                font: Theme.font(12)
                color: Theme.text
            }

            // The install.
            Spinner {
                objectName: "bannerInstallingSpinner"
                visible: root.model.row === "installing"
                running: visible
            }
            Label {
                objectName: "bannerInstallingText"
                visible: root.model.row === "installing"
                text: "Installing. Kestrin will restart in a moment."
                font: Theme.font(12)
                color: Theme.text
            }

            // A failed download or install.
            Symbol {
                objectName: "bannerFailureSymbol"
                visible: root.model.row === "failure"
                name: "exclamationmark.triangle"
                color: Theme.textSecondary
                size: Theme.points(13)
            }
            ColumnLayout {
                visible: root.model.row === "failure"
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "bannerFailureText"
                    visible: root.model.row === "failure"
                    Layout.fillWidth: true
                    text: root.model.failureText
                    font: Theme.font(12)
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "bannerFailureWayOut"
                    visible: root.model.row === "failure" && text.length > 0
                    Layout.fillWidth: true
                    text: root.model.wayOutText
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
                visible: root.model.row === "updated"
                name: "checkmark.circle.fill"
                color: Theme.accent
                size: Theme.points(13)
            }
            Label {
                objectName: "bannerUpdatedText"
                visible: root.model.row === "updated"
                text: root.model.updatedText
                font: Theme.font(12, Font.Medium)
                color: Theme.text
            }
            Label {
                objectName: "bannerUpdatedNotes"
                visible: root.model.row === "updated" && text.length > 0
                Layout.fillWidth: true
                text: root.model.updatedNotes
                font: Theme.font(12)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            Item {
                Layout.fillWidth: true
                visible: root.model.row !== "failure" && !(root.model.row === "updated" && root.model.updatedNotes.length > 0)
            }

            Pill {
                objectName: "bannerLater"
                visible: root.model.row === "offer"
                title: "Later"
                symbol: "clock"
                onClicked: root.model.later()
            }
            Pill {
                objectName: "bannerUpdateNow"
                visible: root.model.row === "offer"
                title: "Update now"
                symbol: "arrow.down.circle"
                prominent: true
                onClicked: root.model.updateNow()
            }
            Pill {
                objectName: "bannerDismiss"
                visible: root.model.row === "failure"
                title: "Dismiss"
                symbol: "xmark"
                onClicked: root.model.dismissFailure()
            }
            Pill {
                objectName: "bannerOK"
                visible: root.model.row === "updated"
                title: "OK"
                symbol: "checkmark"
                onClicked: root.model.acknowledge()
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
        y: notesButton.height + 4
        width: 320
        padding: 14
        visible: root.showNotes && root.model.row === "offer"
        onClosed: root.showNotes = false
        background: Rectangle {
            color: Theme.background
            radius: 8
            border.color: Theme.separator
        }
        contentItem: Column {
            spacing: 6
            Label {
                text: "What's new"
                font: Theme.font(12, Font.DemiBold)
                color: Theme.text
            }
            Repeater {
                model: root.model.offerNotes
                Row {
                    required property string modelData
                    spacing: 6
                    width: 320 - 28
                    Label {
                        text: "•"
                        font: Theme.font(12)
                        color: Theme.text
                    }
                    Label {
                        objectName: "bannerNote"
                        width: parent.width - 12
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
