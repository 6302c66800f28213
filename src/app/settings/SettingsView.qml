// The settings window's content: six tabs (General, Models, Capture, Home,
// Appearance, Agents), each a pane. The window takes its size from the tab
// shown: the four forms are 560 wide and at least 420 high, Appearance and
// Agents 560 × 600.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrin

Rectangle {
    id: root
    required property Store store
    required property ThemeEngine theme
    property alias currentIndex: tabs.currentIndex
    signal helpRequested()

    readonly property var tabTitles: ["General", "Models", "Capture", "Home", "Appearance", "Agents"]
    readonly property var tabSymbols: ["gearshape", "cpu", "camera.viewfinder", "house", "paintpalette", "terminal"]
    readonly property real paneHeight: {
        const pane = stack.children[tabs.currentIndex]
        if (tabs.currentIndex >= 4)
            return 600
        return pane ? Math.max(420, pane.implicitHeight) : 420
    }

    objectName: "settingsView"
    color: Theme.background
    implicitWidth: 560
    implicitHeight: tabs.height + paneHeight

    TabBar {
        id: tabs
        objectName: "settingsTabs"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        Repeater {
            model: root.tabTitles.length
            TabButton {
                required property int index
                objectName: "tab" + root.tabTitles[index]
                text: root.tabTitles[index]
                contentItem: Column {
                    spacing: 2
                    Symbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: root.tabSymbols[index]
                        color: tabs.currentIndex === index ? Theme.accent : Theme.textSecondary
                        size: Theme.points(15)
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.tabTitles[index]
                        font: Theme.font(11)
                        color: tabs.currentIndex === index ? Theme.accent : Theme.text
                    }
                }
            }
        }
    }

    StackLayout {
        id: stack
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: tabs.bottom
        anchors.bottom: parent.bottom
        currentIndex: tabs.currentIndex

        GeneralPane {}
        ModelsPane { store: root.store }
        CapturePane { store: root.store }
        HomePane { store: root.store }
        AppearancePicker {
            objectName: "appearancePane"
            theme: root.theme
        }
        ScrollView {
            id: agentsScroll
            objectName: "agentsScroll"
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            contentHeight: agents.implicitHeight + 40
            AgentsPane {
                id: agents
                x: 20
                y: 20
                width: agentsScroll.availableWidth - 40
                store: root.store
                onHelpRequested: root.helpRequested()
            }
        }
    }
}
