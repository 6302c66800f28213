// The top of Home: the greeting and the date with the number of notes, the
// ask box, the three capture pills and the shortcut hint.
import QtQuick
import Kestrin
import QtQuick.Controls

Column {
    id: root
    required property HomeScreenModel model
    property real topSpace: 52
    property alias askBox: askBox

    objectName: "homeTopBlock"
    topPadding: topSpace
    spacing: Theme.spaceL

    Column {
        width: root.width
        spacing: Theme.spaceXS
        Label {
            objectName: "greeting"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.model.greeting
            font: {
                const f = Theme.displayFont(root.model.wide ? 32 : 27, Font.DemiBold)
                f.letterSpacing = -0.6
                return f
            }
            color: Theme.text
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "headerLine"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.model.headerLine
            font: Theme.font(12.5)
            color: Theme.textSecondary
        }
    }

    // The tour's first step points at the ask box; its card stays clear of
    // the pills and the hint under it.
    TourAnchor {
        step: 0
        target: askBox
        keepClear: [captureRow, captureHint]
    }

    // The privacy step points at nothing, but speaks of the capture the hint
    // names: its card leaves the hint readable.
    TourAnchor {
        step: 4
        target: captureHint
        pointsAt: false
    }

    // The new-note step's card, placed beside the pencil, leaves the capture
    // pills and their hint under the box readable too.
    TourAnchor {
        step: 2
        target: captureRow
        pointsAt: false
    }
    TourAnchor {
        step: 2
        target: captureHint
        pointsAt: false
    }

    AskBox {
        id: askBox
        width: root.width
        height: implicitHeight
        model: root.model
    }

    Row {
        id: captureRow
        objectName: "captureRow"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spaceS
        Pill {
            objectName: "dictatePill"
            title: "Dictate a note"
            symbol: "mic"
            onClicked: root.model.newNote(true)
            HoverHint { text: "Talk, and it becomes a tidy note  Ctrl+Alt+N" }
        }
        Pill {
            objectName: "writePill"
            title: "Write a note"
            symbol: "square.and.pencil"
            onClicked: root.model.newNote(false)
            HoverHint { text: "Ctrl+Shift+N" }
        }
        Pill {
            objectName: "clipboardPill"
            title: "Note from clipboard"
            symbol: "doc.on.clipboard"
            onClicked: root.model.paste()
            HoverHint { text: "A link, text or image you copied  Ctrl+Shift+V" }
        }
    }

    Label {
        id: captureHint
        objectName: "captureHint"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: "In any app, Ctrl+Alt+Super+N turns what you're looking at into a note."
        font: Theme.font(11)
        color: Theme.tertiaryText
        wrapMode: Text.Wrap
    }
}
