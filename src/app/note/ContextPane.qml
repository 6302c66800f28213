// The side panel beside the screen: the window's selected note in the note
// view (with a way back to the list), else the notes behind the latest answer
// on the Ask screen, else the most recently edited notes. Escape goes back.
import QtQuick
import Kestrin
import QtQuick.Controls

Rectangle {
    id: root
    required property MainWindowModel window
    readonly property ContextPaneModel model: root.window.makeContextPane(root)

    objectName: "contextPane"
    color: Theme.paneBackground
    focus: true
    Keys.onEscapePressed: root.model.back()

    // The tour's second step points at this pane.
    TourAnchor { step: 1 }

    // A fresh note view for every note id, kept while the store reloads.
    readonly property string wantedId: root.model.noteOpen ? root.model.noteId : ""
    property string shownId
    onWantedIdChanged: if (wantedId !== shownId) { shownId = ""; shownId = wantedId }
    Component.onCompleted: shownId = wantedId
    Loader {
        anchors.fill: parent
        active: root.shownId !== ""
        sourceComponent: NoteDetail {
            store: root.model.store
            noteId: root.shownId
            backTitle: root.model.backTitle
            onBack: root.model.back()
            onOpenNote: (id) => root.model.open(id)
        }
    }

    ScrollView {
        objectName: "contextPaneList"
        visible: root.shownId === ""
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        Column {
            x: Theme.spaceS
            width: parent.width - 2 * Theme.spaceS
            topPadding: Theme.spaceL
            bottomPadding: Theme.spaceL
            spacing: Theme.spaceXXS
            Label {
                objectName: "contextPaneTitle"
                // No heading over an empty list.
                visible: root.model.rows.count > 0
                textFormat: Text.PlainText
                leftPadding: Theme.spaceM
                rightPadding: Theme.spaceM
                text: root.model.listTitle
                font: Theme.displayFont(16, Font.DemiBold)
                color: Theme.text
            }
            Label {
                textFormat: Text.PlainText
                visible: root.model.listSubtitle.length > 0 && root.model.rows.count > 0
                leftPadding: Theme.spaceM
                rightPadding: Theme.spaceM
                text: root.model.listSubtitle
                font: Theme.font(11)
                color: Theme.textSecondary
            }
            Item { width: 1; height: Theme.spaceXS + Theme.spaceXXS }
            Repeater {
                model: root.model.rows
                NoteListRow {
                    id: paneRow
                    required property var model
                    width: parent.width
                    noteTitle: paneRow.model.title
                    meta: paneRow.model.meta
                    snippet: paneRow.model.snippet
                    locked: paneRow.model.locked
                    badge: paneRow.model.badge
                    showSnippet: paneRow.model.badge > 0
                    onClicked: root.model.open(paneRow.model.noteId)
                }
            }
        }
    }
}
