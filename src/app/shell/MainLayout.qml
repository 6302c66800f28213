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

    Loader {
        id: screen
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: noteColumn.left
        sourceComponent: {
            switch (root.model.mode) {
            case "Ask": return askScreen
            case "Search": return searchScreen
            case "Home": return homeScreen
            case "Reminders": return remindersScreen
            case "Insights": return insightsScreen
            default: return placeholder
            }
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
    Component {
        id: searchScreen
        SearchView { window: root.model }
    }
    Component {
        id: askScreen
        AskView { window: root.model }
    }
    Component {
        id: homeScreen
        HomeView { window: root.model }
    }
    Component {
        id: remindersScreen
        RemindersView {}
    }
    Component {
        id: insightsScreen
        InsightsView { window: root.model }
    }
    Component {
        id: placeholder
        ModePlaceholder { title: root.model.mode }
    }

    // The onboarding tour, over the screen.
    TourOverlay {
        anchors.fill: parent
        z: 10
        window: root.model
    }

    // The permissions sheet, over this content area (never the menu bar).
    Popup {
        id: sheet
        objectName: "permissionsPopup"
        parent: root
        x: Math.round((parent.width - width) / 2)
        y: Math.max(0, Math.round((parent.height - height) / 2))
        width: 600
        // Taller than the area: the rows scroll and Done stays in view.
        height: Math.min(parent.height - 40, implicitHeight)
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
        contentItem: Loader {
            active: sheet.visible
            sourceComponent: PermissionsView {
                objectName: "permissionsSheet"
                model: PermissionsViewModel {
                    focus: root.model.permissionFocus
                    onCloseRequested: root.model.closePermissions()
                }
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
        width: 420
        height: 560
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
            active: appearance.visible
            sourceComponent: AppearancePicker { theme: Theme.engine }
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
