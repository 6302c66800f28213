// One number tile: the title with its symbol, the value counting up from 0
// during the screen's entrance, and a short subtitle (red when reminders are
// overdue).
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property string title
    property string symbol
    property real value: 0
    property string subtitle
    property bool alert: false
    property real progress: 1
    property InsightsScreenModel formatter

    objectName: "numberTile"
    implicitHeight: lines.implicitHeight + 2 * (Theme.spaceL + Theme.spaceXXS)

    CardBackground {
        anchors.fill: parent
        radius: 20
    }

    ColumnLayout {
        id: lines
        x: Theme.spaceL + Theme.spaceXXS
        y: Theme.spaceL + Theme.spaceXXS
        width: root.width - 2 * (Theme.spaceL + Theme.spaceXXS)
        spacing: Theme.spaceXS
        RowLayout {
            spacing: Theme.spaceXS
            Symbol {
                name: root.symbol
                color: Theme.textSecondary
                size: Theme.points(12)
            }
            Label {
                objectName: "tileTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.title
                elide: Text.ElideRight
                font: Theme.font(12, Font.Medium)
                color: Theme.textSecondary
            }
        }
        Label {
            objectName: "tileValue"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.formatter ? root.formatter.formatNumber(Math.round(root.value * root.progress)) : ""
            elide: Text.ElideRight
            font: Theme.displayFont(34, Font.Bold)
            color: Theme.text
        }
        Label {
            objectName: "tileSubtitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.subtitle
            elide: Text.ElideRight
            font: Theme.font(12)
            color: root.alert ? Theme.alertText : Theme.tertiaryText
        }
    }
}
