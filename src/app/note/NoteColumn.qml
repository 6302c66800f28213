// The column at the main window's trailing edge: in the wide layout the side
// panel (with its divider) whenever the mode shows one; in the narrow layout
// the inspector with the selected note, while a note is selected. Its width
// is 0 when neither shows, so the screen beside it takes the whole area.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel window
    required property bool wideLayout
    // The width of the whole content area.
    property real areaWidth
    // The inspector's width, between 320 and 720 points.
    property real inspectorWidth: Theme.dialogWidth
    // The leading edge's grip for resizing.
    readonly property real resizeHandleWidth: Theme.spaceXS + 1
    // A note's readable measure, its text's widest column with the pane's
    // margins: the pane grows with the window to it.
    readonly property real noteMeasure: Math.round(bodyMetrics.averageCharacterWidth * 80) + 2 * (Theme.spaceL + Theme.spaceXS)
    FontMetrics {
        id: bodyMetrics
        font: Theme.font(14)
    }
    readonly property real sidePaneWidth: root.paneInfo.paneWidth(areaWidth, root.paneInfo.noteOpen, noteMeasure)

    // What the side pane shows, read here to size the column.
    readonly property ContextPaneModel paneInfo: root.window.makeContextPane(root)
    readonly property bool sideShown: wideLayout && root.paneInfo.shown
    readonly property bool inspectorShown: !wideLayout && root.window.selected !== ""
    readonly property string wantedId: inspectorShown && root.paneInfo.noteOpen ? root.paneInfo.noteId : ""
    property string shownId
    onWantedIdChanged: if (wantedId !== shownId) { shownId = ""; shownId = wantedId }
    Component.onCompleted: shownId = wantedId

    objectName: "noteColumn"
    clip: true
    width: sideShown ? 1 + root.sidePaneWidth : inspectorShown ? inspectorWidth : 0
    Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    // The divider, then the pane, held at their final width while sliding.
    Row {
        objectName: "sidePane"
        visible: root.sideShown
        opacity: root.sideShown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        height: root.height
        Rectangle {
            objectName: "sidePaneDivider"
            width: 1
            height: parent.height
            color: Theme.separator
        }
        // Loaded by name, as is the inspector's note: the window's first
        // frame compiles neither pane.
        Loader {
            readonly property bool shown: root.sideShown
            width: root.sidePaneWidth
            height: parent.height
            onShownChanged: show()
            Component.onCompleted: show()
            function show() {
                if (!shown)
                    source = ""
                else if (!item)
                    setSource("ContextPane.qml", { window: root.window })
            }
        }
    }

    // The inspector: the selected note without a back button; an empty
    // column when no loaded note has that id.
    Rectangle {
        objectName: "noteInspector"
        visible: root.inspectorShown
        width: root.inspectorWidth
        height: root.height
        color: Theme.paneBackground
        focus: visible
        Keys.onEscapePressed: root.window.selected = ""

        Rectangle {
            width: 1
            height: parent.height
            color: Theme.separator
        }
        // Drag the leading edge to resize.
        MouseArea {
            width: root.resizeHandleWidth
            height: parent.height
            z: 2
            cursorShape: Qt.SizeHorCursor
            property real startX
            onPressed: (mouse) => startX = mouse.x
            onPositionChanged: (mouse) => root.inspectorWidth =
                Math.max(320, Math.min(720, root.inspectorWidth - (mouse.x - startX)))
        }
        // A fresh note view for every note id, kept while the store reloads.
        Loader {
            id: inspectorNote
            x: 1
            width: parent.width - 1
            height: parent.height
            readonly property string noteId: root.shownId
            onNoteIdChanged: show()
            Component.onCompleted: show()
            function show() {
                if (noteId === "")
                    source = ""
                else
                    setSource("NoteDetail.qml", { store: root.paneInfo.store, noteId: noteId })
            }
        }
        IconButton {
            objectName: "inspectorClose"
            // The editor hides the action bar; the title then takes this place.
            visible: !(inspectorNote.item && inspectorNote.item.model.editing)
            x: Theme.spaceM
            y: Theme.spaceS + Theme.spaceXXS
            z: 3
            symbol: "xmark"
            help: "Close"
            onClicked: root.window.selected = ""
        }
    }
}
