// What one permission is for, what happens without it, and the buttons that
// ask the system, open where the setting lives, or reopen Kestrin.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property PermissionAskModel model

    implicitWidth: Theme.dialogWidth
    // The whole text when there is room; a smaller window scrolls the text and
    // keeps the buttons in view.
    implicitHeight: scroller.contentHeight + scroller.anchors.bottomMargin + footer.implicitHeight
                    + footer.anchors.margins

    Flickable {
        id: scroller
        objectName: "askScroller"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        anchors.bottomMargin: Theme.spaceL
        contentWidth: width
        contentHeight: column.y + column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "askScrollBar"
            policy: scroller.contentHeight > scroller.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // Plain columns: each text takes the height its wrapped lines need,
        // so what follows always starts below it.
        Column {
            id: column
            x: Theme.spaceXL
            y: Theme.spaceXL
            width: scroller.width - 2 * Theme.spaceXL
            spacing: Theme.spaceL

            Symbol {
                objectName: "askSymbol"
                name: root.model.symbol
                color: Theme.accentText
                size: 30
            }
            Column {
                width: parent.width
                spacing: Theme.spaceXS
                Label {
                    objectName: "askQuestion"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: root.model.question
                    font: Theme.displayFont(19, Font.DemiBold)
                }
                Label {
                    objectName: "askTag"
                    textFormat: Text.PlainText
                    text: root.model.tag
                    font: Theme.font(11, Font.Medium)
                    color: Theme.tertiaryText
                }
            }
            Column {
                objectName: "askPoints"
                width: parent.width
                spacing: Theme.spaceS
                Repeater {
                    model: root.model.points
                    Item {
                        id: point
                        required property string modelData
                        width: parent.width
                        height: Math.max(mark.y + mark.height, pointText.height)
                        // The mark sits on the first line of the text.
                        Symbol {
                            id: mark
                            y: Math.max(0, pointText.topPadding + pointFont.ascent - height)
                            name: "checkmark"
                            color: Theme.tertiaryText
                            size: Theme.points(10)
                        }
                        FontMetrics { id: pointFont; font: pointText.font }
                        Label {
                            id: pointText
                            objectName: "askPoint"
                            x: mark.width + Theme.spaceS
                            width: parent.width - x
                            wrapMode: Text.WordWrap
                            textFormat: Text.PlainText
                            text: point.modelData
                            font: Theme.font(13)
                        }
                    }
                }
            }
            Column {
                width: parent.width
                spacing: Theme.spaceXS
                Label {
                    width: parent.width
                    visible: root.model.systemNote.length > 0
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: root.model.systemNote
                    font: Theme.font(12)
                    color: Theme.textSecondary
                }
                Label {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: root.model.consequence
                    font: Theme.font(12)
                    color: Theme.textSecondary
                }
                Label {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: "You can change this any time in Settings → General → Permissions."
                    font: Theme.font(12)
                    color: Theme.textSecondary
                }
            }
        }
    }

    ColumnLayout {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spaceXL
        spacing: Theme.spaceS

        // Where the setting lives, once the second button asked for it.
        Label {
            objectName: "settingsNotice"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: root.model.notice.length > 0
            wrapMode: Text.WordWrap
            text: root.model.notice
            font: Theme.font(12)
            color: Theme.textSecondary
        }
        // Side by side at the right; one above the other, full width, when
        // large text makes them wider than the window.
        GridLayout {
            id: buttons
            readonly property bool stacked: firstButton.implicitWidth + columnSpacing + secondButton.implicitWidth > width
            Layout.fillWidth: true
            columns: stacked ? 1 : 3
            columnSpacing: Theme.spaceS
            rowSpacing: Theme.spaceS
            Item { Layout.fillWidth: true; visible: !buttons.stacked }
            SecondaryButton {
                id: firstButton
                objectName: "askFirstButton"
                Layout.fillWidth: buttons.stacked
                text: root.model.firstButton
                onClicked: root.model.pressFirst()
            }
            PrimaryButton {
                id: secondButton
                objectName: "askSecondButton"
                Layout.fillWidth: buttons.stacked
                text: root.model.secondButton
                enabled: root.model.secondEnabled
                onClicked: root.model.pressSecond()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: root.model.firstIsCancel
        onActivated: root.model.pressFirst()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.model.secondIsDefault && root.model.secondEnabled
        onActivated: root.model.pressSecond()
    }
}
