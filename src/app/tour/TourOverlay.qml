// The onboarding tour over the main window's content: the dimmed backdrop, a
// ring round the control the step talks about, and the card with the step's
// counter, title, text and buttons beside it (or centred). Nothing at all
// while no step shows. The main window owns the step; finishing stores that
// the tour was done.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel window
    // The tour explains Home and Ask, where its controls are: on another
    // screen (Search by Ctrl+2) it waits, unseen, and comes back with them.
    readonly property bool onItsScreen: root.window.mode === "Home" || root.window.mode === "Ask"
    readonly property bool showing: tour.step >= 0 && onItsScreen
    property real cardHeight: 8 * Theme.spaceXL + Theme.spaceS
    // The anchor in this overlay's coordinates; invalid when there is none.
    property rect anchorRect: Qt.rect(0, 0, -1, -1)
    // The anchor with what the card must leave uncovered beside it.
    property rect clearRect: Qt.rect(0, 0, -1, -1)
    readonly property bool hasAnchor: anchorRect.width >= 0
    readonly property point centre: tour.position(anchorRect, clearRect, width, height, cardHeight)
    readonly property rect ringRect: tour.ring(anchorRect, width, height)
    // Whether the side pane the second step talks about is in the window as
    // it is now (the wide layout on Ask or Search, or with a note open).
    property bool paneThere: false
    // A line of the body before its font is known.
    readonly property real fallbackLineHeight: Theme.spaceL + Theme.spaceXXS

    objectName: "tourOverlay"
    visible: opacity > 0
    opacity: showing ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

    TourOverlayModel {
        id: tour
        step: root.window.tourStep
        wide: root.paneThere
        onStepChanged: {
            root.locate()
            // Whatever had the keyboard (Help's button, a field), the card
            // takes it so Return and Escape reach it.
            if (root.showing)
                card.forceActiveFocus()
        }
    }
    Component.onCompleted: if (root.showing) card.forceActiveFocus()
    // Back on its screen: the card where it belongs, with the keyboard.
    onShowingChanged: if (showing) {
        locate()
        card.forceActiveFocus()
    }

    // Drawn: it and everything above it visible.
    function drawn(item) {
        if (!item || item.width <= 0 || item.height <= 0)
            return false
        for (let i = item; i; i = i.parent)
            if (!i.visible || i.opacity <= 0)
                return false
        return true
    }
    // The rectangle round the drawn items, invalid when none is.
    function span(items) {
        let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity
        for (const item of items) {
            if (!drawn(item))
                continue
            const b = item.mapToItem(root, 0, 0, item.width, item.height)
            left = Math.min(left, b.x)
            top = Math.min(top, b.y)
            right = Math.max(right, b.x + b.width)
            bottom = Math.max(bottom, b.y + b.height)
        }
        return left <= right ? Qt.rect(left, top, right - left, bottom - top) : Qt.rect(0, 0, -1, -1)
    }
    function locate() {
        paneThere = drawn(TourAnchors.anchorOf(1))
        const item = tour.step >= 0 && tour.stepAnchored() ? TourAnchors.anchorOf(tour.step) : null
        if (!drawn(item)) {
            anchorRect = Qt.rect(0, 0, -1, -1)
            clearRect = tour.step >= 0 ? span(TourAnchors.clearOf(tour.step)) : anchorRect
            return
        }
        const r = item.mapToItem(root, 0, 0, item.width, item.height)
        anchorRect = Qt.rect(r.x, r.y, r.width, r.height)
        // The control, what stands beside it, and what the step speaks of
        // elsewhere in the window.
        const clear = [item]
        for (const beside of TourAnchors.keepClearOf(tour.step))
            clear.push(beside)
        for (const spoken of TourAnchors.clearOf(tour.step))
            clear.push(spoken)
        clearRect = span(clear)
    }
    function finish() { root.window.finishTour() }
    function next() {
        if (tour.last)
            finish()
        else
            root.window.tourStep = tour.nextStep()
    }
    function back() { root.window.tourStep = tour.previousStep() }

    onWidthChanged: locate()
    onHeightChanged: locate()
    Connections {
        target: TourAnchors
        function onChanged() { root.locate() }
    }
    // Anchored controls may move with layout; look again while showing.
    Timer {
        interval: 250
        repeat: true
        running: root.showing
        onTriggered: root.locate()
    }

    // The backdrop: a click anywhere ends the tour.
    Rectangle {
        objectName: "tourBackdrop"
        anchors.fill: parent
        // A dark window needs a deeper shade for the dimming to show.
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.18)
        MouseArea {
            anchors.fill: parent
            enabled: root.showing
            onClicked: root.finish()
        }
    }

    Rectangle {
        objectName: "tourRing"
        visible: root.hasAnchor
        x: root.ringRect.x
        y: root.ringRect.y
        width: root.ringRect.width
        height: root.ringRect.height
        radius: Theme.cardRadius(14)
        color: "transparent"
        border.width: 2
        border.color: Theme.systemLook ? Theme.withAlpha(Theme.accent, 0.55) : Theme.accent
        Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    }

    Item {
        id: card
        objectName: "tourCard"
        width: column.width + 2 * column.x
        height: column.y + column.implicitHeight + Theme.spaceL + Theme.spaceXS
        x: root.centre.x - width / 2
        y: root.centre.y - height / 2
        focus: root.showing
        onHeightChanged: if (height > 40) root.cardHeight = height
        Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

        Keys.onEscapePressed: root.finish()
        // The card's Escape even while a field below holds the keyboard: the
        // key closes the tour, never clears the search.
        Shortcut {
            sequence: "Escape"
            enabled: root.showing
            onActivated: root.finish()
        }
        Keys.onReturnPressed: (event) => {
            if (event.modifiers === Qt.NoModifier) root.next()
        }
        Keys.onEnterPressed: (event) => {
            if ((event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) root.next()
        }

        SoftShadow {
            objectName: "tourCardShadow"
            radius: Theme.cardRadius(14)
            blur: 18
            offsetY: 6
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius(14)
            color: Theme.surface
            border.width: 1
            border.color: Theme.separator
        }
        // Clicks on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: Theme.spaceL + Theme.spaceXS
            y: Theme.spaceXL - Theme.spaceXXS
            width: Theme.popoverWidth
            spacing: Theme.spaceS
            Label {
                objectName: "tourCounter"
                textFormat: Text.PlainText
                text: tour.counter
                font: Theme.font(11, Font.Medium)
                color: Theme.textSecondary
            }
            Label {
                objectName: "tourTitle"
                width: parent.width
                text: tour.title
                textFormat: Text.PlainText
                font: Theme.displayFont(16, Font.DemiBold)
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "tourText"
                width: parent.width
                text: tour.text
                textFormat: Text.PlainText
                font: Theme.font(13)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(font.pixelSize > 0 ? font.pixelSize * 1.2 + Theme.spaceXXS : root.fallbackLineHeight)
            }
            Item {
                width: parent.width
                height: buttons.implicitHeight
                PlainTextButton {
                    objectName: "tourSkip"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Skip tour"
                    font: Theme.font(12)
                    color: Theme.textSecondary
                    onClicked: root.finish()
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spaceXS
                    PlainTextButton {
                        objectName: "tourBack"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !tour.first
                        text: "Back"
                        font: Theme.font(12, Font.Medium)
                        color: Theme.text
                        rightPadding: Theme.spaceXS
                        onClicked: root.back()
                    }
                    PrimaryButton {
                        objectName: "tourNext"
                        text: tour.last ? "Done" : "Next"
                        onClicked: root.next()
                    }
                }
            }
        }
    }
}
