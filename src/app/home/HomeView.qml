// The Home mode: one scrolling column centred in the window: the greeting,
// the ask box and the capture pills, then either the first-indexing state or
// the grid of cards with the counts line under it. Every card opens a note
// through the main window's selection.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel window
    // This view's own model, made with the window's store and history.
    readonly property HomeScreenModel model: root.window.makeHomeModel(root)
    // A tile in the strip of saved pictures.
    readonly property real pictureTileWidth: 10 * Theme.spaceXL

    Binding {
        target: root.model
        property: "available"
        value: root.width
    }

    Component.onCompleted: {
        root.model.shown()
        topBlock.askBox.field.forceActiveFocus()
    }

    ScrollView {
        id: scroll
        objectName: "homeScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        Item {
            width: scroll.availableWidth
            implicitHeight: column.y + column.height + Theme.spaceXL + Theme.spaceL

            Column {
                id: column
                objectName: "homeColumn"
                width: Math.max(0, root.model.contentWidth)
                x: Math.max(Theme.spaceXL, (parent.width - width) / 2)
                spacing: Theme.spaceXL + Theme.spaceL

                HomeTopBlock {
                    id: topBlock
                    model: root.model
                    width: Math.min(Theme.readingWidth, column.width)
                    x: (column.width - width) / 2
                    topSpace: root.model.topSpace
                }

                // The first sync of a small library: the grid waits.
                Column {
                    objectName: "indexingState"
                    visible: root.model.showIndexing
                    width: column.width
                    spacing: Theme.spaceXS
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Theme.spaceS
                        Spinner {
                            anchors.verticalCenter: parent.verticalCenter
                            running: parent.visible
                        }
                        Label {
                            objectName: "indexingStatus"
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.indexingStatus
                            font: Theme.font(13)
                            color: Theme.textSecondary
                        }
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "First-time indexing takes a few minutes. Home fills in as soon as it finishes."
                        font: Theme.font(11)
                        color: Theme.tertiaryText
                    }
                }

                Column {
                    visible: !root.model.showIndexing
                    width: column.width
                    spacing: Theme.spaceXL

                    Bento {
                        id: grid
                        objectName: "homeGrid"
                        width: column.width
                        height: implicitHeight
                        columns: root.model.columns
                        Repeater {
                            model: root.model.tiles
                            Loader {
                                required property string tile
                                required property int span
                                objectName: "tile_" + tile
                                sourceComponent: root.tileFor(tile)
                            }
                        }
                    }
                    Label {
                        objectName: "countsLine"
                        textFormat: Text.PlainText
                        width: column.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.model.countsLine
                        font: Theme.font(11)
                        color: Theme.tertiaryText
                    }
                }
            }
        }
    }

    function tileFor(id) {
        switch (id) {
        case "discover": return discoverTile
        case "side": return sideTile
        case "pictures": return picturesTile
        case "onthisday": return onThisDayTile
        case "reminders": return remindersTile
        case "pickup": return pickupTile
        case "lists": return listsTile
        case "saved": return savedTile
        case "asked": return questionsTile
        }
        return null
    }

    Component {
        id: discoverTile
        DiscoverTile { model: root.model }
    }
    Component {
        id: sideTile
        Column {
            spacing: Theme.spaceL
            OnThisDayTile {
                visible: root.model.onThisDay.count > 0
                width: parent.width
                model: root.model
            }
            QuestionsTile {
                width: parent.width
                model: root.model
            }
        }
    }
    Component {
        id: onThisDayTile
        OnThisDayTile { model: root.model }
    }
    Component {
        id: questionsTile
        QuestionsTile { model: root.model }
    }
    Component {
        id: picturesTile
        BentoTile {
            icon: "photo.on.rectangle"
            title: "From these notes"
            subtitle: "Links in the notes above"
            ScrollView {
                width: parent.width
                height: strip.implicitHeight
                contentWidth: strip.implicitWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                ScrollBar.vertical.policy: ScrollBar.AlwaysOff
                Row {
                    id: strip
                    objectName: "pictureStrip"
                    spacing: Theme.spaceM
                    Repeater {
                        model: root.model.pictureLinks
                        LinkTile {
                            required property var row
                            width: root.pictureTileWidth
                            url: row.url
                            noteId: row.noteId
                            noteTitle: row.noteTitle
                            onNoteRequested: (id) => root.model.open(id)
                        }
                    }
                }
            }
        }
    }
    Component {
        id: remindersTile
        BentoTile {
            icon: "checklist"
            title: "Reminders"
            subtitle: root.model.remindersSubtitle
            accessory: AbstractButton {
                objectName: "planButton"
                hoverEnabled: true
                padding: Theme.spaceXXS
                contentItem: Label {
                    text: "Plan"
                    font: Theme.font(13, Font.Medium)
                    color: Theme.accentText
                }
                background: null
                ToolTip.visible: hovered
                ToolTip.text: "Open the Reminders tab (Ctrl+3)"
                ToolTip.delay: 600
                onClicked: root.model.openReminders()
            }
            Label {
                visible: root.model.reminderRows.length === 0
                topPadding: Theme.spaceXS
                bottomPadding: Theme.spaceXS
                text: "Nothing due today."
                font: Theme.font(13)
                color: Theme.textSecondary
            }
            Repeater {
                model: root.model.reminderRows
                HomeReminderRow {
                    required property var modelData
                    required property int index
                    reminder: modelData
                    divider: index > 0
                    onClicked: root.model.openReminders()
                }
            }
        }
    }
    Component {
        id: pickupTile
        BentoTile {
            icon: "clock.arrow.circlepath"
            title: "Pick up where you left off"
            subtitle: "Your latest notes"
            Repeater {
                model: root.model.latestNotes
                NoteRow {
                    required property var modelData
                    required property int index
                    note: modelData
                    divider: index > 0
                    onClicked: root.model.open(modelData.id)
                }
            }
        }
    }
    Component {
        id: listsTile
        BentoTile {
            icon: "checklist"
            title: "Your lists"
            subtitle: "To-dos and plans you've been keeping"
            Repeater {
                model: root.model.lists
                ListCard {
                    required property var row
                    required property int index
                    list: row
                    divider: index > 0
                    onClicked: root.model.open(row.id)
                }
            }
        }
    }
    Component {
        id: savedTile
        BentoTile {
            icon: "bookmark"
            title: "Saved to read"
            subtitle: "Links from your recent notes"
            Repeater {
                model: root.model.savedLinks
                SavedLinkRow {
                    required property var row
                    required property int index
                    link: row
                    pictures: root.model.linkPreviews
                    divider: index > 0
                    onOpenRequested: (id) => root.model.open(id)
                }
            }
        }
    }
}
