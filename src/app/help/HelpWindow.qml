// The help window ("help"): one window, brought forward when opened again.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property KestrinApp app
    objectName: "help"
    title: "Kestrin Help"
    width: 900
    height: 680
    minimumWidth: 640
    minimumHeight: 420
}
