// A latest note on Home: its title, its preview (or the lock label when the
// body holds a secret), and its folder with when it last changed.
import QtQuick
import Kestrin
import QtQuick.Controls

RowButton {
    id: root
    property var note: ({})
    objectName: "noteRow"

    Column {
        width: parent.width
        spacing: Theme.spaceXXS
        Label {
            objectName: "noteRowTitle"
            width: parent.width
            text: root.note.title || ""
            font: Theme.font(13.5, Font.DemiBold)
            color: Theme.text
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Row {
            visible: !!root.note.locked
            spacing: Theme.spaceXS
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "lock"
                color: Theme.tertiaryText
                size: Theme.points(11)
            }
            Label {
                objectName: "noteRowLock"
                text: "Has passwords or keys"
                font: Theme.font(12)
                color: Theme.tertiaryText
            }
        }
        Label {
            objectName: "noteRowPreview"
            visible: !root.note.locked
            width: parent.width
            text: root.note.preview || ""
            font: Theme.font(12)
            color: Theme.textSecondary
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Label {
            width: parent.width
            text: root.note.folderLine || ""
            font: Theme.font(11)
            color: Theme.tertiaryText
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }
}
