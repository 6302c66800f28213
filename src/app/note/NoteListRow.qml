// One row of the side panel's list: an optional number badge, the title, the
// folder and date, and a preview that never shows a secret.
import QtQuick
import Kestrin
import QtQuick.Controls

AbstractButton {
    id: root
    property string noteTitle
    property string meta
    property string snippet
    property bool locked: false
    // 0: no badge.
    property int badge: 0
    property bool showSnippet: false
    property bool highlighted: false

    objectName: "noteListRow"
    hoverEnabled: true
    leftPadding: Theme.spaceM
    rightPadding: Theme.spaceM
    topPadding: Theme.spaceS
    bottomPadding: Theme.spaceS
    Accessible.name: noteTitle

    contentItem: Row {
        spacing: Theme.spaceS
        Rectangle {
            visible: root.badge > 0
            width: Theme.largeIconSize
            height: Theme.largeIconSize
            radius: 10
            color: Theme.withAlpha(Theme.text, 0.08)
            Label {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 0.5
                text: root.badge
                font: Theme.font(10, Font.DemiBold)
                // The accent, darkened (lightened) just enough to read on the badge.
                color: Theme.readableOn(Theme.accentText, parent.color, Theme.paneBackground)
            }
        }
        Column {
            width: root.availableWidth - (root.badge > 0 ? Theme.spaceXL + Theme.spaceXS + Theme.spaceXXS : 0)
            spacing: Theme.spaceXXS
            Label {
                width: parent.width
                text: root.noteTitle
                font: Theme.font(13, Font.DemiBold)
                color: Theme.text
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Label {
                width: parent.width
                text: root.meta
                font: Theme.font(11)
                color: Theme.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            SafePreview {
                visible: root.showSnippet && root.snippet.length > 0
                width: parent.width
                text: root.snippet
                locked: root.locked
                font: Theme.font(12)
                lines: 2
            }
        }
    }
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    FocusRing { inset: 0; corner: Theme.cardRadius(10) }
    background: Rectangle {
        radius: Theme.cardRadius(10)
        color: root.hovered || root.highlighted ? Theme.withAlpha(Theme.text, Theme.systemLook ? 0.065 : 0.045)
                                                : "transparent"
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.OutQuad } }
    }
}
