// One of the application's symbols, drawn in a colour at a size.
import QtQuick
import Kestrin
import QtQuick.Window

Image {
    id: root
    property string name
    property color color: Theme.text
    property real size: 16

    width: size
    height: size
    fillMode: Image.PreserveAspectFit
    sourceSize: Qt.size(Math.ceil(size * Screen.devicePixelRatio), Math.ceil(size * Screen.devicePixelRatio))
    source: name.length > 0 ? "image://symbol/" + name + "?color=" + encodeURIComponent(String(color)) : ""
    smooth: true
    cache: true
}
