// The Insights screen once it has numbers: the four number tiles, the written
// insights, the chart cards in the card grid, and the note on privacy.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Column {
    id: root
    required property InsightsScreenModel model
    required property int columns
    required property bool shown
    required property real progress
    // Where the chart grid starts: the demo reel scrolls it to the top.
    readonly property real chartsY: charts.y
    // The charts' plot height: nine steps of the scale, a little less.
    readonly property real chartHeight: 9 * Theme.spaceXL - Theme.spaceXS - Theme.spaceXXS
    // The completed reminders' chart is shorter than the others.
    readonly property real doneChartHeight: 7 * Theme.spaceXL + Theme.spaceXXS
    // Every tile grows from the same small width, so a row shares its width
    // equally.
    readonly property real columnBasis: Theme.spaceS + Theme.spaceXXS

    readonly property var tiles: root.model.tiles

    spacing: Theme.spaceL

    GridLayout {
        id: tiles
        objectName: "insightsTiles"
        width: parent.width
        columns: root.columns === 3 ? 4 : 2
        columnSpacing: Theme.spaceL
        rowSpacing: Theme.spaceL
        // By count, not by list: a fresh list on every new reading would
        // delete the tiles under the grid, and a grid resized before its next
        // frame still holds them.
        Repeater {
            model: root.tiles.length
            InsightsNumberTile {
                required property int index
                readonly property var modelData: root.tiles[index]
                Layout.fillWidth: true
                Layout.minimumWidth: root.columnBasis
                Layout.preferredWidth: root.columnBasis
                Layout.fillHeight: true
                title: modelData.title
                symbol: modelData.symbol
                value: modelData.value
                subtitle: modelData.subtitle
                alert: modelData.alert
                progress: root.progress
                formatter: root.model
            }
        }
    }

    InsightsCard {
        width: parent.width
        model: root.model
        shown: root.shown
    }

    Bento {
        id: charts
        objectName: "insightsCharts"
        width: parent.width
        columns: root.columns

        InsightsChartCard {
            property int span: 2
            objectName: "monthsCard"
            icon: "chart.bar"
            title: "Notes written"
            subtitle: root.model.notesWrittenSubtitle
            chartHeight: root.chartHeight
            InsightsMonthsChart { model: root.model; progress: root.progress }
        }
        InsightsChartCard {
            property int span: 1
            objectName: "foldersCard"
            icon: "folder"
            title: "Where your notes live"
            subtitle: root.model.foldersSubtitle
            InsightsFoldersChart { model: root.model; progress: root.progress }
        }
        InsightsChartCard {
            property int span: 2
            objectName: "heatCard"
            icon: "clock"
            title: "When you write"
            subtitle: root.model.writingTimesSubtitle
            chartHeight: root.chartHeight
            InsightsHeatChart { model: root.model; progress: root.progress }
        }
        InsightsChartCard {
            property int span: 1
            objectName: "dueCard"
            visible: root.model.remindersShown
            icon: "calendar"
            title: "Coming up"
            subtitle: "Reminders due in the next two weeks"
            chartHeight: root.chartHeight
            InsightsDueChart { model: root.model; progress: root.progress }
        }
        InsightsChartCard {
            property int span: 3
            objectName: "doneCard"
            visible: root.model.remindersShown
            icon: "checkmark.circle"
            title: "Reminders completed"
            subtitle: root.model.completedSubtitle
            chartHeight: root.doneChartHeight
            InsightsDoneChart { model: root.model; progress: root.progress }
        }
    }

    // The note on privacy, 8 pt further down, its box centred.
    Item {
        width: parent.width
        height: footnote.implicitHeight + Theme.spaceS
        Label {
            id: footnote
            objectName: "insightsFootnote"
            y: Theme.spaceS
            width: Math.min(Theme.readingWidth, parent.width)
            x: Math.round((parent.width - width) / 2)
            text: "Numbers are worked out on this computer. The written insights use a small AI model with your OpenRouter key; it sees note titles, folders and reminder titles, never the text of your notes, and passwords are masked."
            wrapMode: Text.WordWrap
            font: Theme.font(11)
            color: Theme.tertiaryText
        }
    }
}
