// One chart card of the Insights grid: a header with the symbol in the
// accent colour, the title and a one-line subtitle, the chart below across
// the card's width, on the card background.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property string icon
    property string title
    property string subtitle
    // The chart's height; 0 lets the chart give its own.
    property real chartHeight: 0
    default property alias content: holder.data
    // The column the leading symbol sits in.
    readonly property real iconSlot: Theme.spaceXL - Theme.spaceXXS

    implicitHeight: holder.y + holder.height + header.y

    CardBackground {
        anchors.fill: parent
        radius: 20
    }

    RowLayout {
        id: header
        x: Theme.spaceL + Theme.spaceXXS
        y: Theme.spaceL + Theme.spaceXXS
        width: root.width - 2 * (Theme.spaceL + Theme.spaceXXS)
        spacing: Theme.spaceS
        Item {
            Layout.preferredWidth: root.iconSlot
            Layout.preferredHeight: Theme.points(15)
            Symbol {
                anchors.centerIn: parent
                name: root.icon
                color: Theme.accentText
                size: Theme.points(15)
            }
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                objectName: "chartTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.WordWrap
                font: Theme.font(14, Font.DemiBold)
                color: Theme.text
            }
            Label {
                objectName: "chartSubtitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.font(11.5)
                color: Theme.tertiaryText
            }
        }
    }

    Item {
        id: holder
        objectName: "chartHolder"
        x: Theme.spaceL + Theme.spaceXXS
        y: header.y + header.implicitHeight + Theme.spaceM + Theme.spaceXXS
        width: root.width - 2 * (Theme.spaceL + Theme.spaceXXS)
        height: root.chartHeight > 0 ? root.chartHeight : childrenRect.height
        // The chart fills the holder's width (and height when one is given).
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                children[i].width = Qt.binding(() => holder.width)
                if (root.chartHeight > 0)
                    children[i].height = Qt.binding(() => holder.height)
            }
        }
    }
}
