// The Search mode: the query field with its folder menu, the recent searches
// while the field is empty, and the results: matching reminders, then the
// notes found by words and meaning (the most recently changed notes while
// there is no query). A note result opens the note in the main window.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property MainWindowModel window
    // The results' widest, centred in a wider window.
    readonly property real maximumContentWidth: Theme.readingWidth + Theme.spaceXL + Theme.spaceL
    readonly property real contentWidth: Math.max(0, Math.min(maximumContentWidth, width - 2 * Theme.spaceXL))
    // Wide enough for a folder's name of a word or two.
    readonly property real folderMenuWidth: 6 * Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS
    // The empty state's lines, narrower than the results.
    readonly property real emptyStateWidth: Theme.popoverWidth + Theme.spaceXL + Theme.spaceL
    // The room below the last result.
    readonly property real resultsEndHeight: Theme.spaceXS + Theme.spaceXXS + Theme.spaceXL
    // This view's own model: leaving the Search mode drops it with its folder
    // choice and any search still running.
    readonly property SearchModel model: root.window.makeSearchModel(root)

    Component.onCompleted: {
        root.model.shown()
        field.forceActiveFocus()
    }
    // Ctrl+2 and Ctrl+F while Search shows: the field takes the keyboard back.
    Connections {
        target: root.window
        function onSearchFocusRequested() {
            field.forceActiveFocus()
            field.selectAll()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The search bar.
        Item {
            Layout.fillWidth: true
            implicitHeight: bar.y + bar.height + bar.y
            Rectangle {
                id: bar
                x: (parent.width - width) / 2
                y: Theme.spaceL + Theme.spaceXXS
                width: root.contentWidth
                height: barRow.implicitHeight + Theme.spaceL + Theme.spaceXS
                radius: Math.min(20, Theme.cardRadius(22))
                color: Theme.surface
                border.width: 1
                border.color: Theme.separator
                FocusRing { target: null; shown: field.activeFocus; inset: 0; corner: bar.radius }

                RowLayout {
                    id: barRow
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spaceL
                    anchors.rightMargin: Theme.spaceL
                    anchors.topMargin: Theme.spaceS
                    anchors.bottomMargin: Theme.spaceS
                    spacing: Theme.spaceS

                    Symbol {
                        name: "magnifyingglass"
                        color: Theme.textSecondary
                        size: Theme.points(15)
                    }
                    TextField {
                        id: field
                        objectName: "searchField"
                        Layout.fillWidth: true
                        placeholderText: "Search by meaning or keyword"
                        placeholderTextColor: Theme.tertiaryText
                        font: Theme.font(16)
                        color: Theme.text
                        background: null
                        // Room for the caret before the first letter.
                        leftPadding: Theme.spaceXXS
                        rightPadding: 0
                        cursorDelegate: TextCaret { input: field }
                        text: root.model.query
                        onTextEdited: root.model.query = text
                        onAccepted: root.model.submit()
                        Keys.onEscapePressed: root.model.escape()
                        // Down goes to the first result.
                        Keys.onDownPressed: (event) => {
                            if (list.count === 0) {
                                event.accepted = false
                                return
                            }
                            list.currentIndex = 0
                            list.positionViewAtIndex(0, ListView.Contain)
                            list.forceActiveFocus()
                        }
                    }
                    AbstractButton {
                        id: clearButton
                        objectName: "searchClear"
                        visible: root.model.showClear
                        implicitWidth: Math.round(Theme.points(18))
                        implicitHeight: implicitWidth
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: "Clear the search"
                        ToolTip.delay: 600
                        Accessible.name: "Clear the search"
                        // A disc in the secondary text colour with the cross cut
                        // out in the background colour: both read in either look.
                        contentItem: Item {
                            Rectangle {
                                objectName: "searchClearDisc"
                                anchors.centerIn: parent
                                width: clearButton.width
                                height: width
                                radius: width / 2
                                color: clearButton.down || clearButton.hovered ? Theme.text : Theme.textSecondary
                            }
                            Symbol {
                                anchors.centerIn: parent
                                name: "xmark"
                                color: Theme.background
                                size: Math.round(clearButton.width * 0.6)
                            }
                        }
                        background: null
                        FocusRing { corner: width / 2 }
                        onClicked: {
                            root.model.clear()
                            field.forceActiveFocus()
                        }
                    }
                    PlainComboBox {
                        id: folderMenu
                        objectName: "searchFolderMenu"
                        Layout.preferredWidth: root.folderMenuWidth
                        Accessible.name: "Folder"
                        flat: true
                        font: Theme.font(12)
                        model: root.model.folders
                        textRole: "title"
                        currentIndex: root.model.folderRow
                        onActivated: (index) => root.model.chooseFolder(index)
                    }
                }
            }
        }

        // The recent searches, while the field is empty.
        Item {
            Layout.fillWidth: true
            visible: root.model.showRecent
            implicitHeight: visible ? recent.height + Theme.spaceS + Theme.spaceXXS : 0
            FlowLayout {
                id: recent
                x: (parent.width - root.contentWidth) / 2
                width: root.contentWidth
                spacing: Theme.spaceXS
                Label {
                    text: "Recent"
                    font: Theme.font(11)
                    color: Theme.textSecondary
                    height: Theme.spaceXL
                    verticalAlignment: Text.AlignVCenter
                }
                Repeater {
                    model: root.model.recentSearches
                    AbstractButton {
                        id: chip
                        required property string modelData
                        hoverEnabled: true
                        leftPadding: Theme.spaceS
                        rightPadding: Theme.spaceS
                        topPadding: Theme.spaceXS
                        bottomPadding: Theme.spaceXS
                        Accessible.name: modelData
                        contentItem: Label {
                            textFormat: Text.PlainText
                            text: chip.modelData
                            font: Theme.font(12)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: Math.min(Theme.capsuleRadius, height / 2)
                            color: chip.hovered ? Theme.hoverFill : Theme.cardFill
                        }
                        onClicked: root.model.chooseRecent(modelData)
                    }
                }
            }
        }

        // The results.
        ListView {
            id: list
            objectName: "searchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.model.results
            boundsBehavior: Flickable.StopAtBounds
            // From the field: Up and Down move between the results, Up from
            // the first goes back to the field, Return opens the result.
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            Keys.onDownPressed: if (currentIndex < count - 1) { incrementCurrentIndex(); positionViewAtIndex(currentIndex, ListView.Contain) }
            Keys.onUpPressed: {
                if (currentIndex <= 0) {
                    field.forceActiveFocus()
                    return
                }
                decrementCurrentIndex()
                positionViewAtIndex(currentIndex, ListView.Contain)
            }
            Keys.onReturnPressed: if (currentItem) root.model.openNote(currentItem.noteId)
            Keys.onEnterPressed: if (currentItem) root.model.openNote(currentItem.noteId)
            Keys.onEscapePressed: field.forceActiveFocus()
            // The indicator shows whenever there is something to scroll to.
            ScrollBar.vertical: ScrollBar {
                objectName: "searchScrollBar"
                policy: list.contentHeight > list.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            header: Item {
                width: list.width
                // The card's top padding is part of the header.
                implicitHeight: (remindersSection.visible ? remindersSection.height : 0) + (list.count > 0 ? Theme.spaceXS + Theme.spaceXXS : 0)
                Column {
                    id: remindersSection
                    visible: root.model.reminders.count > 0
                    x: (parent.width - root.contentWidth) / 2
                    width: root.contentWidth
                    spacing: Theme.spaceXS
                    Label {
                        leftPadding: Theme.spaceXS
                        text: "Reminders"
                        font: Theme.font(12, Font.DemiBold)
                        color: Theme.textSecondary
                    }
                    Item {
                        width: parent.width
                        height: reminderRows.height + 2 * Theme.spaceXS
                        CardBackground {
                            anchors.fill: parent
                            radius: 14
                        }
                        Column {
                            id: reminderRows
                            y: Theme.spaceXS
                            width: parent.width
                            Repeater {
                                model: root.model.reminders
                                Column {
                                    id: reminderRow
                                    required property var model
                                    required property int index
                                    width: reminderRows.width
                                    Rectangle {
                                        visible: reminderRow.index > 0
                                        x: Theme.spaceXL + Theme.spaceL
                                        width: parent.width - (Theme.spaceXL + Theme.spaceL)
                                        height: 0.5
                                        color: Theme.separator
                                    }
                                    ReminderHit {
                                        width: parent.width
                                        reminderTitle: reminderRow.model.title
                                        dayText: reminderRow.model.dayText
                                        overdue: reminderRow.model.overdue
                                        listName: reminderRow.model.listName
                                        ringColor: reminderRow.model.ringColor
                                        onClicked: root.model.openReminder(reminderRow.model.id)
                                    }
                                }
                            }
                        }
                    }
                    Label {
                        leftPadding: Theme.spaceXS
                        topPadding: Theme.spaceS
                        text: "Notes"
                        font: Theme.font(12, Font.DemiBold)
                        color: Theme.textSecondary
                    }
                    Item { width: 1; height: 0 }
                }
            }

            // The card behind the note rows.
            CardBackground {
                parent: list.contentItem
                z: -1
                objectName: "searchResultsCard"
                // Drawn only round rows: no card without a result.
                visible: list.count > 0 && list.headerItem !== null && list.footerItem !== null
                radius: 14
                x: (list.width - root.contentWidth) / 2
                width: root.contentWidth
                y: list.headerItem ? list.headerItem.y + list.headerItem.height - (Theme.spaceXS + Theme.spaceXXS) : 0
                height: list.footerItem ? list.footerItem.y + Theme.spaceXS + Theme.spaceXXS - y : 0
            }

            delegate: Item {
                id: row
                required property int index
                required property string noteId
                required property string title
                required property string preview
                required property bool previewLocked
                required property string folder
                required property var tags
                required property string date
                required property bool selected
                x: (list.width - root.contentWidth) / 2
                width: root.contentWidth
                height: searchRow.implicitHeight
                Rectangle {
                    visible: row.index > 0
                    x: Theme.spaceL
                    width: parent.width - Theme.spaceL
                    height: 0.5
                    color: Theme.separator
                }
                SearchRow {
                    id: searchRow
                    width: parent.width
                    noteTitle: row.title
                    preview: row.preview
                    previewLocked: row.previewLocked
                    folder: row.folder
                    tags: row.tags
                    date: row.date
                    isSelected: row.selected
                    keyboardCurrent: list.activeFocus && row.ListView.isCurrentItem
                    onClicked: root.model.openNote(row.noteId)
                }
            }

            footer: Item {
                width: list.width
                implicitHeight: root.model.empty ? emptyState.y + emptyState.height + Theme.spaceXL
                              : root.model.emptyLibrary ? noNotesState.y + noNotesState.height + Theme.spaceXL
                              : list.count > 0 ? root.resultsEndHeight : 0
                Column {
                    id: emptyState
                    objectName: "searchEmptyState"
                    visible: root.model.empty
                    y: Theme.spaceXL + Theme.spaceL
                    x: (parent.width - width) / 2
                    width: Math.min(root.contentWidth, root.emptyStateWidth)
                    spacing: Theme.spaceS
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "magnifyingglass"
                        color: Theme.tertiaryText
                        size: Theme.points(32)
                    }
                    Label {
                        objectName: "searchNoMatches"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "No Matches"
                        font: Theme.font(17, Font.DemiBold)
                    }
                    Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Try other words, or a different folder."
                        font: Theme.font(13)
                        color: Theme.textSecondary
                    }
                }
                // A search of a library without notes: nothing to find yet, and why.
                Column {
                    id: noNotesState
                    objectName: "searchNoNotesState"
                    visible: root.model.emptyLibrary
                    y: Theme.spaceXL + Theme.spaceL
                    x: (parent.width - width) / 2
                    width: Math.min(root.contentWidth, root.emptyStateWidth)
                    spacing: Theme.spaceS
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "magnifyingglass"
                        color: Theme.tertiaryText
                        size: Theme.points(32)
                    }
                    Label {
                        objectName: "searchNoNotes"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "No Results"
                        font: Theme.font(17, Font.DemiBold)
                    }
                    Label {
                        objectName: "searchNoNotesHint"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "Your notes folder has no notes to search yet. Add Markdown or text files to it, or choose another folder in Settings."
                        font: Theme.font(13)
                        color: Theme.textSecondary
                    }
                }
            }
        }
    }
}
