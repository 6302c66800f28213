// The help window's content: the sidebar with the search field and the
// topics, the "Back to Kestrin" button, and the page of the help centre's
// topic. Made fresh with each window, so the search, the connect messages and
// "Copied" start empty.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Rectangle {
    id: root
    property HelpViewModel model: HelpViewModel {}
    readonly property real sidebarWidth: 10 * Theme.spaceXL
    readonly property real sidebarMinimumWidth: Theme.menuWidth - Theme.spaceS - Theme.spaceXXS
    // The page's lines: a little narrower than the reading width.
    readonly property real pageTextWidth: Theme.readingWidth - Theme.spaceL - Theme.spaceXS

    objectName: "helpView"
    color: Theme.background
    implicitWidth: 900
    implicitHeight: 680

    // Esc acts as "Back to Kestrin".
    Shortcut {
        sequence: "Escape"
        onActivated: root.model.back()
    }
    // Closing the window the usual way does the same, as its tooltip says.
    Shortcut {
        objectName: "helpCloseShortcut"
        sequences: [StandardKey.Close]
        onActivated: root.model.back()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar.
        Rectangle {
            objectName: "helpSidebar"
            Layout.fillHeight: true
            Layout.preferredWidth: root.sidebarWidth
            Layout.minimumWidth: root.sidebarMinimumWidth
            color: Theme.paneBackground

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spaceS
                spacing: Theme.spaceS

                TextField {
                    id: search
                    objectName: "helpSearch"
                    Layout.fillWidth: true
                    placeholderText: "Search help"
                    font: Theme.font(13)
                    text: root.model.query
                    onTextEdited: root.model.query = text
                }

                ListView {
                    objectName: "helpTopics"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 1
                    model: root.model.topics
                    delegate: ItemDelegate {
                        required property var modelData
                        id: topicRow
                        objectName: "helpTopic_" + modelData.topic
                        readonly property bool selected: modelData.topic === root.model.topic
                        width: ListView.view.width
                        highlighted: selected
                        text: modelData.label
                        onClicked: root.model.topic = modelData.topic
                        background: Rectangle {
                            radius: Theme.rowRadius
                            color: topicRow.selected ? Theme.selectionFill
                                 : topicRow.hovered ? Theme.rowHoverFill : "transparent"
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spaceS
                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 1
                                name: modelData.icon
                                size: Theme.points(14)
                                color: topicRow.selected ? Theme.primaryLabel : Theme.accentText
                            }
                            // A long title takes a second line rather than being cut.
                            Label {
                                objectName: "helpTopicLabel"
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: modelData.label
                                font: Theme.font(13)
                                color: topicRow.selected ? Theme.primaryLabel : Theme.text
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.separator
        }

        // Detail: the toolbar's button over the page.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: Theme.spaceS
                Item { Layout.fillWidth: true }
                Pill {
                    objectName: "helpBack"
                    title: "Back to Kestrin"
                    symbol: "arrow.uturn.backward"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close Help and return to the main window (Esc, or Ctrl+W)"
                    onClicked: root.model.back()
                }
            }

            Flickable {
                id: page
                objectName: "helpPage"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 2 * (Theme.spaceXL + Theme.spaceXS)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                ColumnLayout {
                    id: column
                    x: Theme.spaceXL + Theme.spaceXS
                    y: Theme.spaceXL + Theme.spaceXS
                    width: Math.min(root.pageTextWidth, page.width - 2 * (Theme.spaceXL + Theme.spaceXS))
                    spacing: Theme.spaceM

                    Label {
                        objectName: "helpTitle"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: root.model.title
                        font: Theme.displayFont(24, Font.DemiBold)
                        color: Theme.text
                    }

                    // A positioner, not the layout, holds the repeated blocks: a
                    // layout resized before its next frame still holds blocks the
                    // last change deleted.
                    Column {
                        Layout.fillWidth: true
                        spacing: Theme.spaceM
                        Repeater {
                            model: root.model.blocks
                            HelpBlockView {
                                required property var modelData
                                required property int index
                                objectName: "helpBlock_" + index
                                width: parent.width
                                block: modelData
                                help: root.model
                            }
                        }
                    }
                }
            }
        }
    }

    // A new page starts at its top and reads the agents' state afresh.
    Connections {
        target: root.model
        function onTopicChanged() {
            page.contentY = 0
            root.model.refresh()
        }
    }
}
