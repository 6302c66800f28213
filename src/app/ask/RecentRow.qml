// One row of the start page's recent questions and searches (or of its
// suggested questions): the kind's symbol, the text on one line, and, where
// asked for, the age or, while hovered, a remove button. The whole row takes
// the click.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string kind: "ask"
    property var date
    property bool showMeta: true
    property string age
    signal remove()
    // The remove button shown on hover.
    readonly property real removeButtonSize: Theme.spaceL + Theme.spaceXXS
    readonly property real rowHeight: Theme.controlHeight + Theme.spaceS + Theme.spaceXXS

    objectName: "recentRow"
    hoverEnabled: true
    // A control's height and a little: room for the remove button and the date.
    implicitHeight: rowHeight
    leftPadding: Theme.spaceS
    rightPadding: Theme.spaceS

    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing { inset: 0; corner: Theme.cardRadius(9) }
    background: Rectangle {
        radius: Theme.cardRadius(9)
        color: Theme.hoverFill
        opacity: root.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }

    contentItem: Item {
        Symbol {
            id: icon
            objectName: "recentRowSymbol"
            readonly property string symbolName: root.kind === "search" ? "magnifyingglass" : "bubble.left"
            x: (Theme.iconSize - width) / 2
            anchors.verticalCenter: parent.verticalCenter
            name: symbolName
            color: Theme.accentText
            size: Theme.points(12)
        }
        Label {
            objectName: "recentRowText"
            x: Theme.iconSize + Theme.spaceM
            width: Math.max(0, (meta.visible || removeButton.visible ? meta.x - Theme.spaceS : parent.width) - x)
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: Theme.font(14)
            color: Theme.text
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            id: meta
            objectName: "recentRowAge"
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.showMeta
            opacity: root.hovered ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
            text: root.age
            font: Theme.font(11)
            color: Theme.tertiaryText
        }
        AbstractButton {
            id: removeButton
            objectName: "recentRowRemove"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.showMeta && root.hovered
            implicitWidth: root.removeButtonSize
            implicitHeight: root.removeButtonSize
            ToolTip.visible: hovered
            ToolTip.text: "Remove"
            ToolTip.delay: 600
            hoverEnabled: true
            contentItem: Symbol {
                name: "xmark"
                color: Theme.textSecondary
                size: Theme.points(10)
            }
            background: null
            onClicked: root.remove()
            FocusRing { corner: width / 2 }
        }
    }
}
