// The settings window.
import QtQuick
import Kestrin
import QtQuick.Controls

ThemedWindow {
    id: window
    required property KestrinApp app
    title: "Settings"
    width: 560
    height: 600
    minimumWidth: 520
    minimumHeight: 480
}
