// A small rounded button with a symbol and an optional title.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string title
    property string symbol
    property bool prominent: false
    readonly property color textColor: Theme.text

    hoverEnabled: true
    leftPadding: Theme.spaceS
    rightPadding: leftPadding
    topPadding: Theme.spaceXS
    bottomPadding: Theme.spaceXS
    implicitWidth: leftPadding + row.implicitWidth + rightPadding
    implicitHeight: topPadding + row.implicitHeight + bottomPadding

    readonly property color foreground: prominent ? Theme.primaryLabel : Theme.withAlpha(textColor, 0.85)

    contentItem: Row {
        id: row
        spacing: Theme.spaceXS
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: root.symbol
            color: root.foreground
            size: Theme.points(11)
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: root.title.length > 0
            text: root.title
            font: Theme.font(12, Font.Medium)
            color: root.foreground
            maximumLineCount: 1
        }
    }

    // Return presses the button that holds the keyboard, as Space does.
    Keys.onReturnPressed: (event) => { if (event.modifiers === Qt.NoModifier) root.clicked(); else event.accepted = false }
    Keys.onEnterPressed: root.clicked()
    FocusRing { corner: Math.min(Theme.capsuleRadius, root.height / 2) }
    background: Rectangle {
        radius: Math.min(Theme.capsuleRadius, height / 2)
        color: root.prominent ? Theme.primaryFill
             : Theme.withAlpha(root.textColor, root.hovered ? (Theme.systemLook ? 0.11 : 0.08)
                                                          : (Theme.systemLook ? 0.065 : 0.045))
        Behavior on color { enabled: !root.prominent; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
}
