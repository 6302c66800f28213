// The one-line strip over the main window's content that tells about the
// updater: a version on offer (its notes in a popover), the download's
// progress, the install, a failed download or install, or the version just
// installed. Empty, it takes no space, and its row (with Qt Quick Layouts)
// is not even made.
import QtQuick
import QtQuick.Controls
import Kestrin

Item {
    id: root
    property UpdateBannerModel model: UpdateBannerModel {}
    property bool showNotes: false

    objectName: "updateBanner"
    implicitHeight: root.model.row === "" || !rowLoader.item ? 0 : rowLoader.item.implicitHeight
    height: implicitHeight
    visible: root.model.row !== ""
    clip: true

    // Loaded by name, so that an empty banner loads none of its types.
    Loader {
        id: rowLoader
        anchors.fill: parent
        readonly property bool shown: root.model.row !== ""
        onShownChanged: show()
        Component.onCompleted: show()
        function show() {
            if (!shown)
                source = ""
            else if (!item)
                setSource("UpdateBannerRow.qml", { banner: root })
        }
    }
}
