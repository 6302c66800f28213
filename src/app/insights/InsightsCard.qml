// "What stands out": the written headline and insights, or why there are
// none yet (a reading under way, the last one failed, no model key); no
// card at all while there is nothing of these.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    required property InsightsScreenModel model
    property bool shown: true

    objectName: "insightsCard"
    // Not drawn with nothing to say (no reading yet, nothing to explain).
    readonly property bool hasContent: root.model.messageKind !== "" || root.model.insights.length > 0
    visible: hasContent
    implicitHeight: hasContent ? content.implicitHeight + 2 * Theme.spaceXL : 0

    CardBackground {
        anchors.fill: parent
        radius: 20
    }

    ColumnLayout {
        id: content
        x: Theme.spaceXL
        y: Theme.spaceXL
        width: root.width - 2 * Theme.spaceXL
        spacing: Theme.spaceL

        RowLayout {
            spacing: Theme.spaceS
            Layout.fillWidth: true
            Symbol {
                name: "text.magnifyingglass"
                color: Theme.accentText
                size: Theme.points(17)
            }
            Label {
                objectName: "insightsCardTitle"
                text: "What stands out"
                font: Theme.displayFont(17, Font.DemiBold)
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            Spinner {
                objectName: "insightsSpinner"
                visible: root.model.thinking
                running: visible
            }
        }

        Label {
            objectName: "insightsMessage"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: root.model.messageKind !== ""
            text: root.model.message
            wrapMode: Text.WordWrap
            readonly property bool isHeadline: root.model.messageKind === "headline"
            font: isHeadline ? Theme.displayFont(22, Font.DemiBold)
                             : Theme.font(root.model.messageKind === "thinking" ? 14 : 13)
            color: isHeadline ? Theme.text : Theme.textSecondary
        }

        // A positioner, not a grid layout: the rows are remade with every
        // reading, and a layout resized before its next frame still holds
        // the deleted ones.
        Grid {
            id: insightsGrid
            objectName: "insightsGrid"
            // The columns in use share the card's width equally (its own
            // width follows from the cells').
            readonly property int used: Math.max(1, Math.min(columns, root.model.insights.length))
            readonly property real cellWidth: (content.width - (used - 1) * columnSpacing) / used
            Layout.fillWidth: true
            visible: root.model.insights.length > 0
            columns: root.model.insightColumns(content.width)
            columnSpacing: Theme.spaceM
            rowSpacing: Theme.spaceM
            Repeater {
                model: root.model.insights
                InsightsRow {
                    required property var modelData
                    required property int index
                    width: insightsGrid.cellWidth
                    title: modelData.title
                    body: modelData.body
                    icon: modelData.icon
                    position: index
                    shown: root.shown
                }
            }
        }
    }
}
