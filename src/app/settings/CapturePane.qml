// The Capture tab: the capture shortcut and the two link settings.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Item {
    id: root
    property Store store
    property CapturePaneModel model: CapturePaneModel { store: root.store }
    readonly property real contentHeight: column.implicitHeight + Theme.spaceXL + Theme.spaceL

    objectName: "capturePane"
    implicitWidth: Theme.paneWidth
    // A short tab keeps a panel's worth of height.
    implicitHeight: Math.max(Theme.panelWidth, contentHeight)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spaceL
        spacing: Theme.spaceL

        FormSection {
            title: "Capture"
            footnote: root.model.captureFootnote
            FormSwitch {
                objectName: "captureKey"
                label: root.model.shortcutLabel
                checked: root.model.captureKey
                onToggled: on => root.model.captureKey = on
            }
            Label {
                objectName: "shortcutPlace"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: root.model.captureKey && text.length > 0
                text: root.model.shortcutPlace
                wrapMode: Text.WordWrap
                font: Theme.font(11)
                color: Theme.textSecondary
            }
        }
        FormSection {
            title: "Links"
            footnote: root.model.linksFootnote
            FormSwitch {
                objectName: "readLinks"
                label: "Expand links in new notes automatically"
                checked: root.model.readLinks
                onToggled: on => root.model.readLinks = on
            }
            FormSwitch {
                objectName: "linkPreviews"
                label: "Show link previews"
                checked: root.model.linkPreviews
                onToggled: on => root.model.linkPreviews = on
            }
        }
        Item { Layout.fillHeight: true }
    }
}
