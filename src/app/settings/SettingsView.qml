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
    // A tab with a short title is still this wide.
    readonly property real minimumTabWidth: 3 * Theme.spaceXL
    readonly property real paneHeight: {
        const pane = stack.children[tabs.currentIndex]
        if (tabs.currentIndex >= 4)
            return 600
        return pane ? Math.max(420, pane.implicitHeight) : 420
    }

    objectName: "settingsView"

    // The tab bar holds the keyboard when the window opens: the arrows
    // switch tabs at once, Tab goes on to the pane.
    Component.onCompleted: tabRepeater.itemAt(tabs.currentIndex).forceActiveFocus()

    function stepTab(by) {
        const count = root.tabTitles.length
        tabs.currentIndex = (tabs.currentIndex + by + count) % count
        tabRepeater.itemAt(tabs.currentIndex).forceActiveFocus(Qt.TabFocusReason)
    }
    color: Theme.background
    implicitWidth: Theme.paneWidth
    implicitHeight: tabBar.height + paneHeight

    // The tabs: a symbol over its title, the shown one on a soft fill in
    // the accent, as the window's toolbar.
    Rectangle {
        id: tabBar
        objectName: "settingsTabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: tabs.implicitHeight + Theme.spaceL
        color: Theme.background

        Row {
            id: tabs
            objectName: "settingsTabs"
            property int currentIndex: 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spaceXXS
            Accessible.role: Accessible.PageTabList

            Repeater {
                id: tabRepeater
                model: root.tabTitles.length
                AbstractButton {
                    id: tab
                    required property int index
                    readonly property bool current: tabs.currentIndex === index
                    objectName: "tab" + root.tabTitles[index]
                    text: root.tabTitles[index]
                    checkable: true
                    checked: current
                    hoverEnabled: true
                    padding: Theme.spaceXS
                    leftPadding: Theme.spaceS
                    rightPadding: Theme.spaceS
                    implicitWidth: Math.max(root.minimumTabWidth, implicitContentWidth + leftPadding + rightPadding)
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    onClicked: tabs.currentIndex = index
                    // The arrows move along the bar as in any tab bar; Tab
                    // goes on to the pane.
                    Keys.onLeftPressed: root.stepTab(-1)
                    Keys.onRightPressed: root.stepTab(1)
                    Keys.onReturnPressed: tabs.currentIndex = index
                    Keys.onEnterPressed: tabs.currentIndex = index
                    FocusRing { corner: Theme.cardRadius(7) }
                    contentItem: Column {
                        spacing: Theme.spaceXXS
                        Symbol {
                            objectName: "tabSymbol"
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: root.tabSymbols[tab.index]
                            color: tab.current ? Theme.accentText : Theme.textSecondary
                            size: Theme.points(18)
                        }
                        Label {
                            objectName: "tabLabel"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tab.text
                            textFormat: Text.PlainText
                            font: Theme.font(11, tab.current ? Font.DemiBold : Font.Medium)
                            color: Theme.text
                        }
                    }
                    background: Rectangle {
                        objectName: "tabFill"
                        radius: Theme.cardRadius(7)
                        color: tab.current ? Theme.withAlpha(Theme.text, 0.09)
                             : tab.hovered ? Theme.withAlpha(Theme.text, 0.05) : "transparent"
                    }
                }
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }

    // A window kept shorter than the tab by its screen scrolls the tab.
    Flickable {
        id: paneScroll
        objectName: "settingsPaneScroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: tabBar.bottom
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: root.paneHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: contentHeight > height + 0.5
        interactive: contentHeight > height + 0.5
        ScrollBar.vertical: ScrollBar {
            policy: paneScroll.contentHeight > paneScroll.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        StackLayout {
            id: stack
            width: paneScroll.width
            height: root.paneHeight
            currentIndex: tabs.currentIndex

            GeneralPane {}
            ModelsPane { store: root.store }
            CapturePane { store: root.store }
            HomePane { store: root.store }
            // Made the first time its tab shows: the picker fetches the fonts
            // of its looks for their tiles.
            Loader {
                objectName: "appearanceLoader"
                active: false
                readonly property bool shown: tabs.currentIndex === 4
                onShownChanged: if (shown) active = true
                sourceComponent: AppearancePicker {
                    objectName: "appearancePane"
                    theme: root.theme
                }
            }
            ScrollView {
                id: agentsScroll
                objectName: "agentsScroll"
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                contentWidth: availableWidth
                contentHeight: agents.implicitHeight + 2 * (Theme.spaceL + Theme.spaceXS)
                AgentsPane {
                    id: agents
                    x: Theme.spaceL + Theme.spaceXS
                    y: Theme.spaceL + Theme.spaceXS
                    width: agentsScroll.availableWidth - 2 * (Theme.spaceL + Theme.spaceXS)
                    store: root.store
                    onHelpRequested: root.helpRequested()
                }
            }
        }
    }
}
