// The Home tab: Discover and the daily find.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property Store store
    property HomePaneModel model: HomePaneModel { store: root.store }
    readonly property real contentHeight: column.implicitHeight + Theme.spaceXL + Theme.spaceL

    objectName: "homePane"
    implicitWidth: Theme.paneWidth
    // A short tab keeps a panel's worth of height.
    implicitHeight: Math.max(Theme.panelWidth, contentHeight)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spaceL
        spacing: Theme.spaceL

        FormSection {
            title: "Discover"
            footnote: root.model.footnote
            FormSwitch {
                objectName: "discoveryOn"
                label: "Show Discover on Home"
                checked: root.model.discoveryOn
                onToggled: on => root.model.discoveryOn = on
            }
            FormSwitch {
                objectName: "dailyFindOn"
                label: "Daily find notification"
                checked: root.model.dailyFindOn
                onToggled: on => root.model.dailyFindOn = on
            }
            FormSwitch {
                objectName: "notificationsOn"
                label: "Allow notifications from Kestrin"
                checked: root.model.notificationsOn
                onToggled: on => root.model.notificationsOn = on
            }
            Label {
                objectName: "notificationsNotice"
                Layout.fillWidth: true
                visible: root.model.notice.length > 0
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: root.model.notice
                font: Theme.font(11)
                color: Theme.textSecondary
            }
        }
        Item { Layout.fillHeight: true }
    }
}
