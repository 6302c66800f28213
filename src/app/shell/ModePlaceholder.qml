// The screen of a mode whose own screen is not part of the application yet:
// an empty page with the mode's name.
import QtQuick
import Kestrin
import QtQuick.Controls

Item {
    id: root
    required property string title

    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.title
        font: Theme.displayFont(22, Font.DemiBold)
        color: Theme.tertiaryText
    }
}
