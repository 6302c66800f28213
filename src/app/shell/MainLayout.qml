// The main layout's content area: the screen of the current mode, in the wide
// layout from 1080 points of width, else the narrow one; and the permissions
// sheet. While it is shown the window answers the application's notifications.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property MainWindowModel model
    readonly property bool wideLayout: width >= 1080

    objectName: "mainLayout"

    onWideLayoutChanged: if (width > 0) model.wide = wideLayout
    Component.onCompleted: {
        if (width > 0)
            model.wide = wideLayout
        model.mainLayoutShown()
        if (model.showPermissions)
            sheet.open()
        if (model.showDesign)
            appearance.open()
    }
    Component.onDestruction: model.mainLayoutHidden()

    // Each screen's types load the first time it is shown: the window draws
    // the first one without waiting for the others. At start the window's
    // first frame is its frame and toolbar alone; the screen follows at once.
    Loader {
        id: screen
        objectName: "screenLoader"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: noteColumn.left
        readonly property string mode: root.model.mode
        readonly property bool ready: FirstFrame.drawn
        onModeChanged: show()
        onReadyChanged: show()
        Component.onCompleted: show()
        function show() {
            if (!ready)
                return
            const screens = {
                "Home": ["HomeView.qml", { window: root.model }],
                "Ask": ["AskView.qml", { window: root.model }],
                "Search": ["SearchView.qml", { window: root.model }],
                "Reminders": ["RemindersView.qml", {}],
                "Insights": ["InsightsView.qml", { window: root.model }]
            }
            const next = screens[mode] || ["ModePlaceholder.qml", { title: mode }]
            // Cleared first: a screen shown again is made afresh.
            source = ""
            setSource(next[0], next[1])
        }
    }
    // The side pane (wide) or the inspector (narrow) with the selected note.
    NoteColumn {
        id: noteColumn
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        window: root.model
        wideLayout: root.wideLayout
        areaWidth: root.width
    }

    // The onboarding tour, over the screen, made with it.
    Loader {
        objectName: "tourLoader"
        anchors.fill: parent
        z: 10
        active: FirstFrame.drawn
        sourceComponent: TourOverlay { window: root.model }
    }

    // The permissions sheet, over this content area (never the menu bar).
    Popup {
        id: sheet
        objectName: "permissionsPopup"
        parent: root
        x: Math.round((parent.width - width) / 2)
        y: Math.max(0, Math.round((parent.height - height) / 2))
        width: Theme.sheetWidth
        // Taller than the area: the rows scroll and Done stays in view.
        height: Math.min(parent.height - Theme.spaceXL - Theme.spaceL, implicitHeight)
        modal: true
        // Takes the keyboard, so Escape reaches it.
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            color: Theme.background
            radius: 12
            border.width: 1
            border.color: Theme.separator
        }
        // Closed by the platform (Escape): only the flag is cleared.
        onClosed: if (root.model.showPermissions) root.model.showPermissions = false
        // Its types load when it first opens.
        contentItem: Loader {
            readonly property bool shown: sheet.visible
            onShownChanged: {
                if (shown)
                    setSource("PermissionsSheet.qml", { window: root.model })
                else
                    source = ""
            }
        }
    }
    // The appearance panel, opened by the Appearance command.
    Popup {
        id: appearance
        objectName: "appearanceSheet"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        // A panel, as tall as a settings pane is wide.
        width: Theme.panelWidth
        height: Theme.paneWidth
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            color: Theme.background
            radius: 12
            border.width: 1
            border.color: Theme.separator
        }
        onClosed: if (root.model.showDesign) root.model.showDesign = false
        contentItem: Loader {
            readonly property bool shown: appearance.visible
            onShownChanged: {
                if (shown)
                    setSource("AppearancePicker.qml", { theme: Theme.engine })
                else
                    source = ""
            }
        }
    }

    Connections {
        target: root.model
        function onShowDesignChanged() {
            if (root.model.showDesign)
                appearance.open()
            else
                appearance.close()
        }
        function onShowPermissionsChanged() {
            if (root.model.showPermissions)
                sheet.open()
            else
                sheet.close()
        }
    }
}
