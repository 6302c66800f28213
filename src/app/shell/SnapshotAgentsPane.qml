// The Agents pane as the screenshot mode draws it: scrolled, with its
// indicators shown, inset by 20 on every side.
import QtQuick
import QtQuick.Controls
import Kestrin

Rectangle {
    id: root
    required property Store store

    objectName: "snapshotAgentsPane"
    color: Theme.background

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        Item {
            width: scroll.availableWidth
            implicitHeight: pane.implicitHeight + 2 * (Theme.spaceL + Theme.spaceXS)
            AgentsPane {
                id: pane
                x: Theme.spaceL + Theme.spaceXS
                y: Theme.spaceL + Theme.spaceXS
                width: parent.width - 2 * (Theme.spaceL + Theme.spaceXS)
                store: root.store
            }
        }
    }
}
