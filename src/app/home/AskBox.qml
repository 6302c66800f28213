// Home's ask box: a growing text field (one to six lines) and the round send
// button; Return sends, Escape clears, Tab moves on.
import QtQuick
import Kestrin
import QtQuick.Controls

AskFieldChrome {
    id: root
    required property HomeScreenModel model
    property alias field: field
    // A line of the field before its font is known.
    readonly property real fallbackLineHeight: Theme.spaceL + Theme.spaceXS

    objectName: "askBox"
    focused: field.activeFocus
    implicitHeight: Math.max(send.height, scroller.height) + 2 * scroller.y

    ScrollView {
        id: scroller
        x: Theme.spaceL + Theme.spaceXXS
        y: Theme.spaceS + Theme.spaceXXS
        width: parent.width - x - (Theme.spaceS + Theme.spaceXXS) - send.width - send.anchors.rightMargin
        readonly property real lineHeight: field.font.pixelSize > 0 ? field.font.pixelSize * 1.3 : root.fallbackLineHeight
        height: Math.max(send.height, Math.min(field.implicitHeight, lineHeight * 6 + field.topPadding + field.bottomPadding))
        TextArea {
            id: field
            objectName: "askField"
            textFormat: TextEdit.PlainText
            placeholderText: "Ask anything about your notes…"
            placeholderTextColor: Theme.tertiaryText
            font: Theme.font(15.5)
            color: Theme.text
            wrapMode: TextEdit.Wrap
            background: null
            leftPadding: 0
            rightPadding: 0
            topPadding: Theme.spaceXS
            bottomPadding: Theme.spaceXS
            text: root.model.input
            onTextChanged: if (text !== root.model.input) root.model.input = text
            Keys.onReturnPressed: (event) => {
                if (event.modifiers & Qt.ShiftModifier)
                    event.accepted = false
                else
                    root.model.submit()
            }
            Keys.onEnterPressed: root.model.submit()
            Keys.onEscapePressed: root.model.clearInput()
            // A tab typed in a question means nothing; the key moves on.
            Keys.onTabPressed: root.moveFocus(true)
            Keys.onBacktabPressed: root.moveFocus(false)
        }
    }
    function moveFocus(forward) {
        const next = field.nextItemInFocusChain(forward)
        if (next && next !== field)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    AbstractButton {
        id: send
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spaceS
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spaceS
        width: Theme.iconButtonWidth
        height: Theme.iconButtonWidth
        enabled: root.model.canSend
        Accessible.name: "Ask"
        onClicked: root.model.submit()
        background: Rectangle {
            radius: 15
            color: send.enabled ? Theme.accent : Theme.withAlpha(Theme.text, 0.10)
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: "arrow.up"
                size: Theme.points(13)
                color: send.enabled ? Theme.primaryLabel : Theme.textSecondary
            }
        }
        FocusRing { corner: 15 }
        HoverHint {
            text: "Ask  ↩"
            above: true
        }
    }
}
