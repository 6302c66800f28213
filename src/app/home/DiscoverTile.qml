// The Discover card: older notes related to what was just written, with the
// controls to see others or hide Discover, a waiting line while the first
// ones are found, and the offer of one find a day as a notification.
import QtQuick
import Kestrin
import QtQuick.Controls

BentoTile {
    id: root
    required property HomeScreenModel model

    icon: "point.3.connected.trianglepath.dotted"
    title: "Discover"
    subtitle: "What you're writing now, and what you wrote before"
    lead: true
    Component.onCompleted: model.discoverShown()

    accessory: Row {
        spacing: Theme.spaceXS
        Pill {
            objectName: "discoverRotate"
            symbol: "arrow.triangle.2.circlepath"
            enabled: !root.model.discoverLoading
            onClicked: root.model.showSomethingElse()
            HoverHint { text: "Show me something else" }
        }
        Pill {
            objectName: "discoverHide"
            symbol: "eye.slash"
            onClicked: root.model.hideDiscover()
            HoverHint { text: "Hide Discover (turn it back on in Settings)" }
        }
    }

    Row {
        objectName: "discoverWaiting"
        visible: root.model.connections.count === 0
        topPadding: Theme.spaceS
        bottomPadding: Theme.spaceS
        spacing: Theme.spaceS
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            running: parent.visible
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "Finding connections in your notes…"
            font: Theme.font(12)
            color: Theme.tertiaryText
        }
    }
    Repeater {
        model: root.model.connections
        ConnectionRow {
            required property var row
            required property int index
            connection: row
            divider: index > 0
            onOpenRequested: (id) => root.model.open(id)
        }
    }
    Item {
        objectName: "dailyFindOffer"
        visible: root.model.connections.count > 0 && root.model.showOffer
        width: parent.width
        height: visible ? offer.implicitHeight + Theme.spaceXS + Theme.spaceXXS : 0
        Row {
            id: offer
            y: Theme.spaceXS + Theme.spaceXXS
            width: parent.width
            spacing: Theme.spaceS
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "bell"
                color: Theme.tertiaryText
                size: Theme.points(12)
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, offer.width - turnOn.width - dismiss.width - Theme.points(12) - Theme.spaceXL - Theme.spaceXS - Theme.spaceXXS)
                text: "Get one of these each day as a notification"
                font: Theme.font(12.5)
                color: Theme.textSecondary
                elide: Text.ElideRight
            }
            AbstractButton {
                id: turnOn
                objectName: "offerTurnOn"
                anchors.verticalCenter: parent.verticalCenter
                contentItem: Label {
                    text: "Turn On…"
                    font: Theme.font(12, Font.Medium)
                    color: Theme.accentText
                }
                background: null
                onClicked: root.model.acceptOffer()
            }
            AbstractButton {
                id: dismiss
                objectName: "offerDismiss"
                anchors.verticalCenter: parent.verticalCenter
                hoverEnabled: true
                contentItem: Symbol {
                    name: "xmark"
                    color: Theme.tertiaryText
                    size: Theme.points(11)
                }
                background: null
                ToolTip.visible: hovered
                ToolTip.text: "Don't offer this again (it's in Settings → Home)"
                ToolTip.delay: 600
                onClicked: root.model.dismissOffer()
            }
        }
    }
}
