// The Ask screen's input: a field that grows from one to six lines, and the
// round send button (the stop button while an answer runs). Return (or
// Ctrl+Return) asks, Shift+Return starts a new line, Escape clears the field,
// Tab and Shift+Tab move on as in any other field. The tour points at it.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property AskViewModel ask
    readonly property bool focused: field.activeFocus
    readonly property real lineHeight: Math.ceil(fieldMetrics.height)

    objectName: "askInputBar"
    // The field's lines (at least the send button's height), a step below and a little more above.
    implicitHeight: Math.max(Theme.iconButtonWidth, scroller.height) + Theme.spaceS + Theme.spaceM

    function focusField() { field.forceActiveFocus() }

    // What the tour's card must leave uncovered beside this bar.
    property list<Item> tourKeepClear

    TourAnchor {
        step: 0
        keepClear: root.tourKeepClear
    }

    FontMetrics {
        id: fieldMetrics
        font: field.font
    }

    AskFieldChrome {
        anchors.fill: parent
        focused: root.focused
        radius: 22
    }

    ScrollView {
        id: scroller
        x: Theme.spaceL + Theme.spaceXXS
        width: root.width - x - (Theme.spaceS + Theme.spaceXXS) - button.width - button.anchors.rightMargin
        // One to six lines, then the text scrolls inside.
        height: Math.max(button.height, Math.min(field.implicitHeight, root.lineHeight * 6 + field.topPadding + field.bottomPadding))
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spaceS
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: field
            objectName: "askField"
            textFormat: TextEdit.PlainText
            placeholderText: "Ask anything about your notes\u2026"
            placeholderTextColor: Theme.tertiaryText
            font: Theme.font(15.5)
            color: Theme.text
            wrapMode: TextEdit.Wrap
            background: null
            leftPadding: 0
            rightPadding: 0
            topPadding: Theme.spaceXS
            bottomPadding: Theme.spaceXS
            selectByMouse: true
            text: root.ask.input
            onTextChanged: if (text !== root.ask.input) root.ask.input = text
            Keys.onReturnPressed: (event) => root.returnPressed(event)
            Keys.onEnterPressed: (event) => root.returnPressed(event)
            Keys.onEscapePressed: root.ask.input = ""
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

    function returnPressed(event) {
        if (event.modifiers & Qt.ShiftModifier) {
            event.accepted = false
            return
        }
        root.ask.submit(root.ask.input)
    }

    AbstractButton {
        id: button
        objectName: root.ask.busy ? "askStop" : "askSend"
        anchors.right: parent.right
        anchors.rightMargin: Theme.spaceS
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spaceS
        width: Theme.iconButtonWidth
        height: Theme.iconButtonWidth
        enabled: root.ask.busy || root.ask.canSend
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        readonly property bool lit: root.ask.busy || root.ask.canSend

        background: Rectangle {
            objectName: "askButtonCircle"
            radius: 15
            color: button.lit ? Theme.primaryFill : Theme.withAlpha(Theme.text, 0.1)
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: root.ask.busy ? "stop.fill" : "arrow.up"
                color: button.lit ? Theme.primaryLabel : Theme.textSecondary
                size: Theme.points(root.ask.busy ? 11 : 13)
            }
        }
        onClicked: {
            if (root.ask.busy) {
                root.ask.stop()
                field.forceActiveFocus()
            } else {
                root.ask.submit(root.ask.input)
            }
        }
        HoverHint {
            text: root.ask.busy ? "Stop this answer" : "Ask  Enter"
            above: true
        }
    }
}
