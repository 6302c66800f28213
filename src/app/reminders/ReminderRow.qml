// One open reminder: the completion tick in its list's colour, the title with
// "!!" for high priority, a line of its notes (never a secret), and when it is
// due with its list. Clicks select, the tick completes, a drag carries the
// reminder (or the whole selection) as text, a right click opens the menu.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    property string reminderId
    property string reminderTitle
    property string notes
    property bool notesLocked: false
    property bool marks: false
    property string dueText
    property bool dueOverdue: false
    property bool repeats: false
    property string listName
    property color listColor: "transparent"
    property bool hasList: false
    property bool selected: false
    property bool ticked: false
    property string dragText
    readonly property font titleFont: {
        const f = Theme.font(14)
        return Qt.font({ family: f.family, pointSize: f.pointSize, weight: f.weight, strikeout: root.ticked })
    }
    signal tickClicked()
    signal clicked(int modifiers)
    signal menuRequested()
    // The tick's box, and the least height of the text beside it.
    readonly property real tickSize: Theme.spaceL + Theme.spaceXXS + 1
    readonly property real minimumTextHeight: Theme.spaceL + Theme.spaceXS
    // The dot in the list's colour.
    readonly property real listDotSize: Theme.spaceS - 1

    implicitHeight: Math.max(texts.implicitHeight, root.minimumTextHeight) + Theme.spaceS + Theme.spaceM

    Rectangle {
        objectName: "rowSelection"
        anchors.fill: parent
        radius: Theme.rowRadius
        // A light tint, so the due text keeps its red and the title its colour.
        color: root.selected ? Theme.withAlpha(Theme.accent, 0.18) : hover.hovered ? Theme.rowHoverFill : "transparent"
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: Theme.spaceS
        anchors.rightMargin: Theme.spaceS
        anchors.topMargin: Theme.spaceS
        anchors.bottomMargin: Theme.spaceS
        opacity: root.ticked ? 0.5 : 1
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

        AbstractButton {
            id: tick
            objectName: "tickButton"
            y: 1
            width: root.tickSize
            height: root.tickSize
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Complete"
            Accessible.name: "Complete"
            background: null
            contentItem: Item {
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.5
                    border.color: root.hasList ? root.listColor : Theme.tertiaryText
                }
                Rectangle {
                    objectName: "tickDot"
                    anchors.fill: parent
                    anchors.margins: Theme.spaceXXS
                    radius: width / 2
                    visible: root.ticked
                    color: root.hasList ? root.listColor : Theme.accent
                }
            }
            onClicked: root.tickClicked()
        }

        Column {
            id: texts
            anchors.left: tick.right
            anchors.leftMargin: Theme.spaceM
            anchors.right: parent.right
            spacing: Theme.spaceXXS
            Row {
                width: parent.width
                spacing: Theme.spaceXS
                Label {
                    objectName: "priorityMarks"
                    visible: root.marks
                    text: "!!"
                    font: Theme.font(13, Font.Bold)
                    color: root.hasList ? root.listColor : Theme.accentText
                }
                Label {
                    objectName: "reminderTitle"
                    width: parent.width - (root.marks ? x : 0)
                    text: root.reminderTitle
                    font: root.titleFont
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
            SafePreview {
                objectName: "reminderNotes"
                visible: root.notes.length > 0
                width: parent.width
                text: root.notes
                locked: root.notesLocked
                font: Theme.font(12)
                lines: 1
            }
            Row {
                objectName: "detailLine"
                spacing: Theme.spaceXS
                Label {
                    id: dueLabel
                    objectName: "dueText"
                    textFormat: Text.PlainText
                    visible: root.dueText.length > 0
                    text: root.dueText
                    font: Theme.font(11)
                    color: root.dueOverdue ? Theme.alertText : Theme.textSecondary
                }
                Label {
                    objectName: "repeatMark"
                    visible: root.repeats
                    text: "↻"
                    Accessible.name: "Repeats"
                    font: Theme.font(11)
                    color: dueLabel.color
                }
                Row {
                    visible: root.hasList
                    spacing: Theme.spaceXS
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: root.listDotSize
                        height: root.listDotSize
                        radius: 3.5
                        color: root.listColor
                    }
                    Label {
                        objectName: "listName"
                        textFormat: Text.PlainText
                        text: root.listName
                        font: Theme.font(11)
                        color: Theme.tertiaryText
                    }
                }
            }
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: root.clicked(point.modifiers)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: root.menuRequested()
    }
    // Dragged as text: this id, or the selection's ids joined with ",".
    DragHandler {
        id: drag
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromAnything
    }
    Drag.active: drag.active
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.MoveAction
    Drag.mimeData: { "text/plain": root.dragText }
}
