// One of the Reminders screen's two access screens: a symbol, a heading, a
// message and the controls given as children, centred in the whole screen.
import QtQuick
import Kestrin
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: root
    property string symbol
    property real symbolSize: 54
    property color symbolColor: Theme.accent
    property alias spacing: stack.spacing
    property string heading
    property real headingSize: 24
    property string message
    property real messageWidth: Theme.dialogWidth + Theme.spaceL + Theme.spaceXS
    default property alias controls: stack.data

    ColumnLayout {
        id: stack
        anchors.centerIn: parent
        width: Math.min(root.width - 2 * Theme.spaceXL, Math.max(root.messageWidth, implicitWidth))

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            name: root.symbol
            color: root.symbolColor
            size: Theme.points(root.symbolSize)
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: root.heading
            font: Theme.displayFont(root.headingSize, Font.DemiBold)
            color: Theme.text
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.messageWidth
            Layout.fillWidth: true
            text: root.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.font(14)
            color: Theme.textSecondary
        }
    }
}
