// One card of the Agents pane: state icon, title, status, error, button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Rectangle {
    id: root
    property string title
    property string status
    property string error
    property bool connected
    property string button
    property string symbol
    signal pressed()

    implicitHeight: row.implicitHeight + Theme.spaceXL
    radius: Theme.systemLook ? 10 : Theme.cardRadius(10)
    color: Theme.cardFill

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spaceM
        spacing: Theme.spaceS
        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Theme.spaceXXS
            name: root.connected ? "checkmark.circle.fill" : "circle"
            color: root.connected ? Theme.accentText : Theme.textSecondary
            size: Theme.points(14)
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: Theme.spaceXXS
            Label { objectName: "agentTitle"; text: root.title; font: Theme.font(13, Font.Medium); color: Theme.text; textFormat: Text.PlainText }
            Label {
                objectName: "agentStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.status
                font: Theme.font(11)
                color: Theme.textSecondary
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "agentError"
                textFormat: Text.PlainText
                visible: root.error.length > 0
                Layout.fillWidth: true
                text: root.error
                font: Theme.font(11)
                color: Theme.alertText
                wrapMode: Text.Wrap
            }
        }
        Pill {
            objectName: "agentButton"
            Layout.alignment: Qt.AlignTop
            Layout.leftMargin: Theme.spaceS
            title: root.button
            symbol: root.symbol
            onClicked: root.pressed()
        }
    }
}
