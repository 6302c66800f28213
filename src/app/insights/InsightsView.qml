// The Insights mode: a header with the date and Refresh, then, once the
// numbers exist, four number tiles, the written insights, the chart cards and
// a note on privacy; until then the loading skeleton. The numbers count up and
// the chart marks rise shortly after the screen first has numbers.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property MainWindowModel window
    property alias model: insights
    // Whether the entrance has run in this appearance, and how far it has got.
    property bool shown: false
    property real progress: shown ? 1 : 0
    Behavior on progress {
        NumberAnimation { duration: 900; easing.type: Easing.OutCubic }
    }
    readonly property real contentWidth: Math.max(0, insights.contentWidth(width))
    readonly property int columns: insights.columns(width)

    InsightsScreenModel {
        id: insights
        store: root.window.store
        onStatsChanged: root.reveal()
        onScrollToChartsRequested: root.scrollToCharts()
    }

    Component.onCompleted: {
        insights.shown()
        reveal()
    }
    Component.onDestruction: insights.hidden()

    function reveal() {
        if (insights.hasStats && !shown && !revealTimer.running)
            revealTimer.start()
    }
    function scrollToCharts() {
        if (!body.item)
            return
        const target = Math.min(body.y + body.item.chartsY, Math.max(0, scroller.contentHeight - scroller.height))
        scrollAnimation.to = target
        scrollAnimation.restart()
    }

    Timer {
        id: revealTimer
        interval: 120
        onTriggered: root.shown = true
    }
    NumberAnimation {
        id: scrollAnimation
        target: scroller
        property: "contentY"
        duration: 2400
        easing.type: Easing.InOutQuad
    }

    Flickable {
        id: scroller
        objectName: "insightsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + Theme.spaceXL + Theme.spaceL
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "insightsScrollBar"
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        Column {
            id: column
            x: Math.round((root.width - width) / 2)
            width: root.contentWidth
            spacing: Theme.spaceL
            topPadding: Theme.spaceXL

            // The header: the title and today's date, Refresh at the trailing end.
            RowLayout {
                objectName: "insightsHeader"
                width: parent.width
                ColumnLayout {
                    spacing: Theme.spaceXS
                    Layout.alignment: Qt.AlignTop
                    Label {
                        objectName: "insightsTitle"
                        text: "Insights"
                        font: Theme.displayFont(32, Font.Bold)
                        color: Theme.text
                    }
                    Label {
                        objectName: "insightsDate"
                        textFormat: Text.PlainText
                        text: insights.dateLine
                        font: Theme.font(13)
                        color: Theme.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
                SecondaryButton {
                    id: refreshButton
                    objectName: "insightsRefresh"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: Theme.spaceXS
                    text: "Refresh"
                    enabled: !insights.thinking
                    onClicked: insights.refresh()
                    contentItem: RowLayout {
                        spacing: Theme.spaceXS
                        opacity: refreshButton.enabled ? 1.0 : 0.45
                        Symbol {
                            name: "arrow.clockwise"
                            color: Theme.text
                            size: Theme.points(13)
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: refreshButton.text
                            font: refreshButton.font
                            color: Theme.text
                        }
                    }
                    HoverHint { text: "Write fresh insights" }
                }
            }

            Loader {
                objectName: "insightsSkeletonLoader"
                active: !insights.hasStats
                visible: active
                width: parent.width
                sourceComponent: InsightsSkeleton {
                    notes: insights.noteCount
                    text: insights.skeletonText
                    cols: root.columns
                }
            }

            Loader {
                id: body
                active: insights.hasStats
                visible: active
                width: parent.width
                sourceComponent: InsightsBody {
                    model: insights
                    columns: root.columns
                    shown: root.shown
                    progress: root.progress
                }
            }
        }
    }
}
