// The off-screen window the snapshot renderer draws a view in; the view is
// placed in `holder`.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: frame
    property alias holder: holderItem
    flags: Qt.FramelessWindowHint
    Item {
        id: holderItem
        anchors.fill: parent
    }
}
