// The Ask mode: with no turns the start page (heading, input, and the
// indexing notice or the recent and suggested questions); with turns the
// conversation, following the newest text unless the user scrolled away,
// with the input pinned under it.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel window
    // This view's own model, made with the window's conversation and services.
    readonly property AskViewModel model: root.window.makeAskModel(root)
    readonly property bool conversation: root.model.chat !== null && root.model.chat.turnList.count > 0
    // How far down the start page its header stands.
    readonly property real headerTop: 3 * Theme.spaceXL
    // The spinner beside the indexing status.
    readonly property real spinnerSize: Theme.spaceM + Theme.spaceXXS

    objectName: "askView"
    // What an arrow key scrolls the conversation by; a page keeps this much.
    readonly property real keyScrollStep: 3 * Theme.spaceL

    Binding {
        target: root.model
        property: "available"
        value: root.width > 0 ? root.width : 1000
    }
    Binding {
        target: root.model
        property: "watching"
        value: root.conversation && root.visible
    }

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: root.conversation ? conversationPage : startPage
        onLoaded: {
            item.opacity = 0
            fadeIn.restart()
        }
        NumberAnimation {
            id: fadeIn
            target: page.item
            property: "opacity"
            to: 1
            duration: 500
            easing.type: Easing.OutCubic
        }
    }

    // Ctrl+S saves the latest finished answer while the conversation shows.
    Shortcut {
        sequence: "Ctrl+S"
        enabled: root.conversation && root.visible
        onActivated: root.model.saveLatestAnswer()
    }

    Component {
        id: startPage
        Flickable {
            id: startFlick
            objectName: "askStartPage"
            contentWidth: width
            contentHeight: startColumn.height + 2 * Theme.spaceXL
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            Component.onCompleted: bar.focusField()

            Column {
                id: startColumn
                objectName: "askStartColumn"
                x: Math.round((startFlick.width - width) / 2)
                width: Math.max(0, root.model.startWidth)
                spacing: Theme.spaceXL

                Item {
                    width: parent.width
                    height: header.height + root.headerTop
                    Column {
                        id: header
                        objectName: "askHeader"
                        y: root.headerTop
                        x: Math.round((parent.width - width) / 2)
                        width: Math.min(Theme.readingWidth, parent.width)
                        spacing: Theme.spaceXL
                        Label {
                            objectName: "askHeading"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "What are you looking for?"
                            font: {
                                const f = Theme.displayFont(28, Font.DemiBold)
                                f.letterSpacing = -0.5
                                return f
                            }
                            color: Theme.text
                        }
                        AskInputBar {
                            id: bar
                            width: parent.width
                            ask: root.model
                            // The questions under it are what the tour's first step talks of.
                            tourKeepClear: [recentList, suggestionList]
                        }
                    }
                }

                // The indexing notice.
                Column {
                    objectName: "askIndexing"
                    visible: root.model.lowerPart === "indexing"
                    spacing: Theme.spaceXS
                    Row {
                        spacing: Theme.spaceS
                        Spinner {
                            anchors.verticalCenter: parent.verticalCenter
                            width: root.spinnerSize
                            height: root.spinnerSize
                            running: parent.visible
                        }
                        Label {
                            objectName: "askIndexingStatus"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.indexingStatus
                            textFormat: Text.PlainText
                            font: Theme.font(13)
                            color: Theme.textSecondary
                        }
                    }
                    Label {
                        text: "First-time indexing takes a few minutes. You can ask as soon as it finishes."
                        font: Theme.font(11)
                        color: Theme.tertiaryText
                    }
                }

                // The recent questions and searches.
                Column {
                    id: recentList
                    objectName: "askRecent"
                    visible: root.model.lowerPart === "recent"
                    width: parent.width
                    spacing: Theme.spaceXXS
                    Item {
                        width: parent.width
                        height: recentTitle.implicitHeight + Theme.spaceXS
                        Label {
                            id: recentTitle
                            x: Theme.spaceS + Theme.spaceXXS
                            text: "Recent"
                            font: Theme.font(12, Font.Medium)
                            color: Theme.textSecondary
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spaceS
                            anchors.verticalCenter: recentTitle.verticalCenter
                            spacing: Theme.spaceM
                            PlainTextButton {
                                objectName: "askShowAll"
                                visible: root.model.recentCount > 5
                                text: root.model.showAllRecent ? "Show less" : "Show all " + root.model.recentCount
                                font: Theme.font(11)
                                color: Theme.textSecondary
                                onClicked: root.model.showAllRecent = !root.model.showAllRecent
                            }
                            PlainTextButton {
                                objectName: "askClearRecent"
                                text: "Clear"
                                font: Theme.font(11)
                                color: Theme.tertiaryText
                                onClicked: root.model.clearRecent()
                            }
                        }
                    }
                    Repeater {
                        model: root.model.recentRows
                        RecentRow {
                            id: recentRow
                            required property var model
                            width: parent.width
                            text: recentRow.model.text
                            kind: recentRow.model.kind
                            showMeta: true
                            age: root.model.age(recentRow.model.date)
                            onClicked: root.model.chooseRecent(recentRow.model.text, recentRow.model.kind)
                            onRemove: root.model.removeRecent(recentRow.model.id)
                        }
                    }
                }

                // The suggested questions.
                Column {
                    id: suggestionList
                    objectName: "askSuggestions"
                    visible: root.model.suggestions.length > 0
                             && (root.model.lowerPart === "suggestions" || (root.model.lowerPart === "recent" && root.window.wide))
                    width: parent.width
                    spacing: Theme.spaceXXS
                    Label {
                        x: Theme.spaceS + Theme.spaceXXS
                        height: implicitHeight + Theme.spaceXS
                        text: "Try asking"
                        font: Theme.font(12, Font.Medium)
                        color: Theme.textSecondary
                    }
                    Repeater {
                        model: root.model.suggestions
                        RecentRow {
                            required property string modelData
                            objectName: "suggestionRow"
                            width: parent.width
                            text: modelData
                            kind: "ask"
                            showMeta: false
                            onClicked: root.model.submit(modelData)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: conversationPage
        Item {
            objectName: "askConversation"
            Component.onCompleted: {
                conversationBar.focusField()
                conversationFlick.toBottom()
            }

            Flickable {
                id: conversationFlick
                objectName: "askConversationScroll"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: barHolder.top
                contentWidth: width
                contentHeight: turnsColumn.height + 2 * Theme.spaceXL
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                // The end marker is in view: following is on again.
                readonly property bool markerSeen: contentY + height >= contentHeight - 24 - 1
                onMarkerSeenChanged: if (markerSeen) root.model.userScrolled = false

                function toBottom() { contentY = Math.max(0, contentHeight - height) }

                // Read by keyboard too: Tab stops on the conversation, whose
                // arrows and page keys scroll it; a control inside it that
                // takes the keyboard is scrolled into view.
                activeFocusOnTab: true
                Keys.onUpPressed: scrollBy(-root.keyScrollStep)
                Keys.onDownPressed: scrollBy(root.keyScrollStep)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_PageUp)
                        scrollBy(-(height - root.keyScrollStep))
                    else if (event.key === Qt.Key_PageDown)
                        scrollBy(height - root.keyScrollStep)
                    else if (event.key === Qt.Key_Home)
                        scrollBy(-contentY)
                    else if (event.key === Qt.Key_End)
                        scrollBy(contentHeight)
                    else
                        return
                    event.accepted = true
                }
                function scrollBy(dy) {
                    glide.stop()
                    const to = Math.max(0, Math.min(contentY + dy, contentHeight - height))
                    if (to < contentY)
                        root.model.userScrolled = true
                    contentY = to
                }
                function reveal(item) {
                    for (let i = item; i; i = i.parent) {
                        if (i === turnsColumn) {
                            const r = item.mapToItem(contentItem, 0, 0, item.width, item.height)
                            const margin = Theme.spaceL
                            if (r.y - margin < contentY)
                                scrollBy(r.y - margin - contentY)
                            else if (r.y + r.height + margin > contentY + height)
                                scrollBy(r.y + r.height + margin - contentY - height)
                            return
                        }
                    }
                }
                Connections {
                    target: conversationFlick.Window.window
                    function onActiveFocusItemChanged() {
                        conversationFlick.reveal(conversationFlick.Window.activeFocusItem)
                    }
                }
                FocusRing {
                    target: conversationFlick
                    shown: conversationFlick.activeFocus
                    inset: Theme.spaceXXS
                    corner: Theme.cardRadius(8)
                    // On the frame, not the content that scrolls.
                    parent: conversationFlick
                }

                onContentHeightChanged: if (!root.model.userScrolled) toBottom()
                onHeightChanged: if (!root.model.userScrolled) toBottom()

                NumberAnimation {
                    id: glide
                    target: conversationFlick
                    property: "contentY"
                    duration: 500
                    easing.type: Easing.OutCubic
                }
                Connections {
                    target: root.model.chat ? root.model.chat.turnList : null
                    function onCountChanged() {
                        glide.to = Math.max(0, conversationFlick.contentHeight - conversationFlick.height)
                        glide.restart()
                    }
                }

                Column {
                    id: turnsColumn
                    objectName: "askTurns"
                    x: Math.round((conversationFlick.width - width) / 2)
                    y: Theme.spaceXL
                    width: Math.max(0, Math.min(root.model.conversationWidth, conversationFlick.width - 2 * Theme.spaceXL))
                    spacing: Theme.spaceXL
                    Repeater {
                        model: root.model.chat ? root.model.chat.turnList : null
                        TurnView {
                            width: turnsColumn.width
                            ask: root.model
                        }
                    }
                    Item {
                        objectName: "bottom"
                        width: 1
                        height: 1
                    }
                }
            }

            Item {
                id: barHolder
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: conversationBar.height + Theme.spaceL
                AskInputBar {
                    id: conversationBar
                    x: Math.round((parent.width - width) / 2)
                    width: Math.max(0, Math.min(root.model.conversationWidth, parent.width - 2 * Theme.spaceXL))
                    ask: root.model
                }
            }
        }
    }
}
