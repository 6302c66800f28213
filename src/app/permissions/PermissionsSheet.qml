// A main window's permissions sheet: the permissions view over a model of
// its own, which opens on the window's chosen row and closes the sheet.
import QtQuick
import Kestrin

PermissionsView {
    id: root
    required property MainWindowModel window

    objectName: "permissionsSheet"
    model: PermissionsViewModel {
        focus: root.window.permissionFocus
        onCloseRequested: root.window.closePermissions()
    }
}
