// One written insight: its symbol, a title and a sentence or two. During the
// screen's entrance the rows fade and slide up into place one after another.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property string title
    property string body
    property string icon
    property int position: 0
    property bool shown: true
    // 12 pt lower and transparent until the row has arrived.
    property real arrival: 0
    // The column the leading symbol sits in.
    readonly property real iconSlot: Theme.spaceXL - Theme.spaceXXS

    objectName: "insightRow"
    implicitHeight: row.implicitHeight
    opacity: arrival

    Component.onCompleted: if (shown) arrival = 1
    onShownChanged: if (shown) entrance.restart()

    SequentialAnimation {
        id: entrance
        PropertyAction { target: root; property: "arrival"; value: 0 }
        PauseAnimation { duration: root.position * 80 }
        NumberAnimation { target: root; property: "arrival"; to: 1; duration: 700; easing.type: Easing.OutCubic }
    }

    RowLayout {
        id: row
        width: root.width
        y: (1 - root.arrival) * Theme.spaceM
        spacing: Theme.spaceM
        Item {
            Layout.preferredWidth: root.iconSlot
            Layout.preferredHeight: Theme.points(15) + Theme.spaceXXS
            Layout.alignment: Qt.AlignTop
            Symbol {
                objectName: "insightIcon"
                y: Theme.spaceXXS
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.icon
                color: Theme.accentText
                size: Theme.points(15)
            }
        }
        ColumnLayout {
            spacing: Theme.spaceXS
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Label {
                objectName: "insightTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.title
                wrapMode: Text.WordWrap
                font: Theme.font(14, Font.DemiBold)
                color: Theme.text
            }
            Label {
                objectName: "insightBody"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.body
                wrapMode: Text.WordWrap
                font: Theme.font(13)
                color: Theme.textSecondary
            }
        }
    }
}
