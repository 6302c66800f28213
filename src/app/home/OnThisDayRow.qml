// A note written on this day in an earlier year: the year and the title; the
// start of its text as a hint.
import QtQuick
import Kestrin
import QtQuick.Controls

RowButton {
    id: root
    property var note: ({})
    objectName: "onThisDayRow"

    Row {
        width: parent.width
        spacing: Theme.spaceS
        Label {
            id: year
            objectName: "onThisDayYear"
            textFormat: Text.PlainText
            anchors.baseline: title.baseline
            text: root.note.year || ""
            font: Theme.font(12, Font.Medium)
            color: Theme.tertiaryText
        }
        Label {
            id: title
            width: parent.width - year.implicitWidth - (Theme.spaceS + Theme.spaceXXS)
            text: root.note.title || ""
            font: Theme.font(13.5, Font.Medium)
            color: Theme.text
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }
    HoverHint {
        text: root.note.hint || ""
        above: false
    }
}
